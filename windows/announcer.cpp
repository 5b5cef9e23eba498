#include "announcer.h"

Announcer::Announcer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    hide();
}

void Announcer::say(const QString &text)
{
    // Hidden first, so that the reader sees it appear even when the line
    // is the one said before.
    hide();
    setAccessibleName(text);
    show();
}
