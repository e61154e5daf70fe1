// The record of one update run: the versions installed in the monitor's
// parts, the package's versions and image paths, and the rules that decide
// which parts to install. Also the engine's image reader, the flow order and
// the few helpers only the update run uses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Dismora/firmware/PackageImage.h"

namespace dmr::fw {

class FirmwareUtility {
public:
    // Installed versions, read from the monitor.
    std::string installedScalerFirmwareVersion;
    std::string installedScalerResourceFirmwareVersion;
    std::string installedPDFirmwareVersion;
    std::string installedDFUFirmwareVersion;
    std::string installedTBTFirmwareVersion;
    std::string installedNOVATEKLEDFirmwareVersion;
    std::string installedDSCMSTARFirmwareVersion;
    std::string installedMICMSTARFirmwareVersion;
    std::string installedVisionBoardFirmwareVersion;
    std::string installedUsbScalerFirmwareVersion;
    std::string installedRTKPDFirmwareVersion;
    // Package versions, read from the descriptor.
    std::string newScalerFirmwareVersion;
    std::string newScalerResourceFirmwareVersion;
    std::string newPDFirmwareVersion;
    std::string newDFUFirmwareVersion;
    std::string newTBTFirmwareVersion;
    std::string newNOVATEKLEDFirmwareVersion;
    std::string newDSCMSTARFirmwareVersion;
    std::string newMICMSTARFirmwareVersion;
    std::string newVisionBoardFirmwareVersion;
    std::string newUsbScalerFirmwareVersion;
    std::string newRTKPDFirmwareVersion;
    // The images, opened inside the unpacked package, the area value and the
    // resource versions.
    PartImage scalerImageFile;
    PartImage PDImageFile;
    PartImage DFUImageFile;
    std::string scalerAreaValue;
    std::string scalerResourceVersion;
    std::string novatekledResourceVersion;
    std::string dscmstarResourceVersion;
    std::string micmstarResourceVersion;
    std::string visionboardResourceVersion;
    std::string usbscalerResourceVersion;
    PartImage TBTImageFile;
    PartImage NOVATEKLEDImageFile;
    PartImage RTKPDImageFile;
    PartImage DSCMSTARImageFile;
    PartImage MICMSTARImageFile;
    PartImage VisionBoardImageFile;
    PartImage UsbScalerImageFile;

    // What the installed scaler resource version reads as when none is known.
    static constexpr const char* kNoResourceVersion = "65535";
    static constexpr const char* kFlowKey = "MonitorFirmwareFlow";

    // Where the dialog shows the package's version text.
    void setVersionTextListener(std::function<void(const std::string&)> listener)
    {
        m_versionText = std::move(listener);
    }

    static void setFirmwareOrder();
    static std::vector<std::string> getFirmwareOrder();

    void getFirmwareICVersion(const std::string& model);
    // Installed versions, then the descriptor of the downloaded package.
    void readFirmwareVersionInDownloadedTextFile(const std::string& model);
    // Installed versions, then the descriptor of the package unpacked from
    // the chosen archive.
    void readFirmwareDetailsInSelectedFile(const std::string& zipFilePath, const std::string& model);
    // Stores the descriptor's parts with their images, opened inside the
    // folder; a part whose image is refused is left out, with the reason
    // logged as a warning.
    void readDescriptor(const std::string& text, const PackageFolder& folder, const std::string& model);
    void readDescriptor(const std::string& text, const std::string& packageFolder, const std::string& model);

    bool compareFirmwareVersionForFileSelect(int partBit, bool isOpenFileBtnPressed);

    // The image's bytes, or the "2,3,7" / "2,3,4,7" bank areas of them.
    static std::optional<std::vector<std::uint8_t>> readFile(const std::shared_ptr<const PackageImage>& image,
                                                             const std::string* bankArea);
    // A chip updater's whole image; none (logged) for no image or one that
    // cannot be read.
    static std::optional<std::vector<std::uint8_t>> readImage(const std::shared_ptr<const PackageImage>& image);

    // Version text read as an integer after every "." is removed (leading
    // digits, 0 without any): the package format writes versions that way.
    static long long versionNumber(const std::string& text);
    static std::string withoutDots(const std::string& text);

    static int getScalerUpdateTimeInterval(const std::string& model, const std::string& newResVer);
    // The time class's refusal rule alone, for a current resource version.
    static bool refusesResourceVersion(const std::string& model, const std::optional<std::string>& current);
    static void deleteFirmwareFile();
    static std::string packageFolder();

    bool nxpResetCommandRequired() const;
    static bool ResetI2CCommand(const std::string& model, std::size_t length, const std::uint8_t* command);

private:
    std::function<void(const std::string&)> m_versionText;
};

}  // namespace dmr::fw
