#pragma once

#include "serialports.h"

#include <QComboBox>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QTreeView;

// The port row's field: a port name typed (a serial device, socket://HOST:PORT,
// rfc2217://HOST:PORT) or chosen from the list of the serial ports that
// exist, which is read afresh each time it is opened so that an adapter
// plugged in a moment ago is there. The list shows each port's description,
// USB identity and serial number beside its name; the field takes the name.
class PortChooser : public QComboBox
{
    Q_OBJECT

public:
    explicit PortChooser(QWidget *parent = nullptr);

    // Where the list comes from; the machine's own ports unless told.
    void setPortSource(std::function<QList<PortEntry>()> source) { m_source = std::move(source); }

    // The ports used lately, newest first: listed above those found, since
    // network ports and links cannot be found, only remembered.
    void setRecentPorts(const QStringList &names) { m_recent = names; }

    // The port in use: shown in the field, and what a choice is told from.
    void setPortName(const QString &name);
    QString portName() const { return m_portName; }

    void showPopup() override;

signals:
    // A port was picked from the list, or typed and confirmed (Enter, or
    // the focus leaving the field), and its name is one a port can have. It
    // may be the port in use: confirming that again asks to open it again.
    void portChosen(const QString &name);
    // A typed name that no port can have: what is wrong with it.
    void nameRefused(const QString &why);

private:
    void refresh();
    void take(const QString &text);

    std::function<QList<PortEntry>()> m_source = serialPortsHere;
    QTreeView *m_columns = nullptr;  // the list's view, a column a field
    QString m_portName;
    QStringList m_recent;
};
