// The Thunderbolt-4 controller update window.
#pragma once

class TBTFWUpdateWindowController {
public:
    static TBTFWUpdateWindowController& sharedInstance();
    // Whether newer controller firmware is known for the connected monitor.
    bool TBTFWupdateSoftware();
    void showTBT4FWUpdateWindow();

private:
    TBTFWUpdateWindowController() = default;
};
