#pragma once

#include <QWidget>

// Says a line to a screen reader without taking the focus: a notification
// that shows itself anew for each line, as a reader speaks a notification
// when it appears. It takes no room and paints nothing.
class Announcer : public QWidget
{
    Q_OBJECT

public:
    explicit Announcer(QWidget *parent = nullptr);

    void say(const QString &text);
    QString said() const { return accessibleName(); }
};
