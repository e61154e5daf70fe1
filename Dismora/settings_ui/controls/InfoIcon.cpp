#include "Dismora/settings_ui/controls/InfoIcon.h"

#include "Dismora/core/LocalizedStrings.h"

#include <QHBoxLayout>

InfoIcon::InfoIcon(QWidget* parent) : QLabel(QStringLiteral("i"), parent)
{
    setObjectName(QStringLiteral("InfoIcon"));
    setAlignment(Qt::AlignCenter);
    setFixedSize(18, 18);
    setFocusPolicy(Qt::TabFocus);
    setStyleSheet(QStringLiteral("QLabel { color: white; background: #6b6b73; border-radius: 9px; font-weight: bold; }"
                                 "QLabel:focus { border: 2px solid #3d8ee8; }"));
    setAccessibleName(LocalizedStrings::localizedString(QStringLiteral("SETTINGS_LINK_BTN_HELPMANUAL_LOC_REF")));
}

QHBoxLayout* InfoIcon::besideText(QLabel* explanation)
{
    auto* row = new QHBoxLayout;
    // The pages' grids lay their cells edge to edge; the icon must not touch
    // the explanation's first letter.
    row->setSpacing(6);
    row->addWidget(this);
    row->addWidget(explanation, 1);
    return row;
}
