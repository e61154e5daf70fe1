#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Corbisel/Corbisel.h"
#include "DeviceBackend.h"
#include "Display.h"

namespace Corbisel {

// The display list of one process: which displays exist, which one is active.
// QueryInterface hands out one shared manager; every further request for id 0
// reaches the same object until its last Release.
class DisplayManager final : public IDisplayManager {
public:
    using BackendMaker = std::function<int(std::unique_ptr<DeviceBackend>*)>;

    // The process-wide manager with one more reference, created on first use
    // with the backend chosen by DISMORA_BACKEND.
    static DisplayManager* acquireShared();
    // The shared manager's active display or its information, with one
    // reference; kErrNotInitialized without an initialised shared manager.
    static int activeDisplayOfShared(IDisplay** out);
    static int activeDisplayInfoOfShared(IDisplayInfo** out);

    // A private manager over the given backends (tests). One reference.
    static DisplayManager* create(BackendMaker factory);

    int Initialize(unsigned displayId, bool usbMode) override;
    int EnumerateDisplayDevices(unsigned* count) override;
    int GetAdapterID(int* id) override;
    int GetDisplayIDs(unsigned* ids, unsigned capacity, unsigned* count) override;
    int GetBackendName(char* buffer, unsigned size) override;
    unsigned AddRef() override;
    IDisplay* GetDisplay(unsigned displayId) override;
    IDisplay* GetDisplayByIndex(unsigned index) override;
    int SetActiveDisplay(unsigned displayId) override;
    IDisplay* GetActiveDisplay() override;
    bool IsUSBMode() override;
    int UnInitialize() override;
    unsigned Release() override;

private:
    explicit DisplayManager(BackendMaker factory);
    ~DisplayManager();

    // Call with m_mutex held.
    int refresh();
    Display* find(unsigned displayId) const;
    Display* active() const;
    void dropDisplays();

    const BackendMaker m_factory;
    mutable std::mutex m_mutex;
    std::unique_ptr<DeviceBackend> m_backend;
    bool m_initialized = false;
    bool m_usbMode = false;
    bool m_hasActive = false;
    unsigned m_activeId = 0;
    std::vector<Display*> m_displays;  // one reference each
    unsigned m_refs = 1;               // guarded by the registry's mutex
};

}  // namespace Corbisel
