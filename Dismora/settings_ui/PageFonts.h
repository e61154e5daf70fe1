#pragma once

#include <QFont>
#include <QString>

// The fonts of the pages by role and interface language: Chinese takes the
// system font, Japanese the heading face in bold, other languages the faces
// each page names.
namespace PageFonts {

enum class Script { Chinese, Japanese, Other };
enum class Face { System, Text, Heading, UI };

struct Spec {
    Face face;
    bool bold;
    double size;
    bool operator==(const Spec& o) const { return face == o.face && bold == o.bold && size == o.size; }
};

Script scriptFor(const QString& language);
QString family(Face face);
QFont font(const Spec& spec);

// The roles of the picture page's texts.
enum class PictureRole { Info, PictureModeLabel, Heading, FlashMessage, AutoPivotInfo, FirmwareInfo };
Spec pictureFont(Script script, PictureRole role);

// The roles of the game page's texts.
enum class GameRole { Info, Label, Message };
Spec gameFont(Script script, GameRole role);

}  // namespace PageFonts
