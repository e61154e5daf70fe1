/*
 * Builds a page with one centred, word-wrapped label and lets the caller set its text, with the
 * font depending on the language.
 */
#include "Dismora/settings_ui/NoMonitorConnectedView.h"

#include <QLabel>
#include <QVBoxLayout>

NoMonitorConnectedView::NoMonitorConnectedView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_pLableNoMonitorConnecetdInfo = new QLabel(this);
    m_pLableNoMonitorConnecetdInfo->setAlignment(Qt::AlignCenter);
    m_pLableNoMonitorConnecetdInfo->setWordWrap(true);
    layout->addWidget(m_pLableNoMonitorConnecetdInfo);
}

// The language code is searched without regard to case, so "zh-Hans" and "JA" both match; for
// other languages the label's font is left as it is.
void NoMonitorConnectedView::setDisplayString(const QString& text, const QString& language)
{
    const bool chinese = language.contains(QStringLiteral("zh"), Qt::CaseInsensitive);
    const bool japanese = language.contains(QStringLiteral("ja"), Qt::CaseInsensitive);
    if (chinese || japanese) {
        QFont font = m_pLableNoMonitorConnecetdInfo->font();
        font.setBold(true);
        font.setPointSize(14);
        m_pLableNoMonitorConnecetdInfo->setFont(font);
    }
    m_pLableNoMonitorConnecetdInfo->setText(text);
}
