/*
 * Turns a language code, a face and a text's role into a font. A page first gets a Script from
 * scriptFor(), passes it with a role to pictureFont() or gameFont(), and hands the resulting Spec
 * to font(), which builds the QFont. Nothing is stored between calls.
 */
#include "Dismora/settings_ui/PageFonts.h"

#include <QApplication>

namespace PageFonts {

// A substring test on the lower-cased code: "zh-Hant" gives Chinese, "ja-JP" Japanese, and an
// empty code Other.
Script scriptFor(const QString& language)
{
    const QString l = language.toLower();
    if (l.contains(QLatin1String("zh")))
        return Script::Chinese;
    if (l.contains(QLatin1String("ja")))
        return Script::Japanese;
    return Script::Other;
}

QString family(Face face)
{
    switch (face) {
    case Face::Text: return QStringLiteral("Dismora Text");
    case Face::Heading: return QStringLiteral("Dismora Heading");
    case Face::UI: return QStringLiteral("Dismora UI");
    case Face::System: break;
    }
    return QApplication::font().family();
}

QFont font(const Spec& spec)
{
    QFont f(family(spec.face));
    // The corporate faces fall back to the system's sans serif where they are
    // not installed.
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(spec.size);
    f.setBold(spec.bold);
    return f;
}

Spec pictureFont(Script script, PictureRole role)
{
    // Tested before the script, so this role looks the same in every language, Chinese included.
    if (role == PictureRole::FirmwareInfo)
        return {Face::Heading, true, 11};
    switch (script) {
    case Script::Chinese:
        return {Face::System, role != PictureRole::Info && role != PictureRole::PictureModeLabel, 11};
    case Script::Japanese:
        return {Face::Heading, true, 11};
    case Script::Other:
        break;
    }
    switch (role) {
    case PictureRole::Info: return {Face::Text, false, 12};
    case PictureRole::FlashMessage:
    case PictureRole::AutoPivotInfo: return {Face::Heading, true, 11};
    // Reached by PictureModeLabel and Heading, the roles not named above.
    default: return {Face::Text, true, 12};
    }
}

Spec gameFont(Script script, GameRole role)
{
    switch (script) {
    case Script::Chinese: return {Face::System, role != GameRole::Info, 12};
    case Script::Japanese: return {Face::Heading, true, 12};
    case Script::Other: break;
    }
    switch (role) {
    case GameRole::Info: return {Face::Text, false, 12};
    case GameRole::Label: return {Face::Text, true, 12};
    case GameRole::Message: break;
    }
    // Message breaks out of the switch to get here.
    return {Face::Heading, true, 12};
}

}  // namespace PageFonts
