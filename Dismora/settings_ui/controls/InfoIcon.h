#pragma once

#include <QLabel>

class QHBoxLayout;

// The round information icon that opens a page's or window's explanation.
// It is a stop of the keyboard loop, so that a screen reader announces the
// help link before the text beside it.
class InfoIcon : public QLabel {
    Q_OBJECT
public:
    explicit InfoIcon(QWidget* parent);

    // A row with this icon first and the explanation filling the rest.
    QHBoxLayout* besideText(QLabel* explanation);
};
