// The shared library as a program loads it: one entry point, the contract
// behind it.
#include "Corbisel/Corbisel.h"

#include "libs/Mirefold/tests/ElfExports.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace Corbisel;

namespace {

TEST(CorbiselLibrary, ExportsQueryInterfaceAlone)
{
    EXPECT_EQ(elfExports(CORBISEL_LIBRARY), std::set<std::string>{"QueryInterface"});
}

TEST(CorbiselLibrary, LoadedLibraryHandsOutOneManager)
{
    // No world is reachable here, so the manager exists but cannot start.
    ::setenv("DISMORA_BACKEND", "sim", 1);
    ::setenv("DISMORA_SIM_SOCKET", "/nonexistent/dismora-test/sim.sock", 1);
    void* library = dlopen(CORBISEL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Query = int (*)(int, void**);
    auto queryInterface = reinterpret_cast<Query>(dlsym(library, "QueryInterface"));
    ASSERT_NE(queryInterface, nullptr);

    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(queryInterface(kDisplayManagerId, &first), kResultOk);
    ASSERT_EQ(queryInterface(kDisplayManagerId, &second), kResultOk);
    EXPECT_EQ(first, second);
    auto* manager = static_cast<IDisplayManager*>(first);
    EXPECT_EQ(manager->Initialize(1, false), kErrBackendUnavailable);
    EXPECT_EQ(manager->Release(), 1u);
    EXPECT_EQ(manager->Release(), 0u);
    dlclose(library);
}

}  // namespace
