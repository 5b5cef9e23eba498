#pragma once

#include "tlsfiles.h"

#include <QDialog>

class QLabel;
class QLineEdit;

// The files TLS ports are set up from, as --ca, --cert and --key give them:
// the CAs to trust (the system's when none is named), and a client
// certificate with its key for a server that asks for one. Apply checks
// them, hands them on for the next connection and keeps them for the next
// run; files that cannot be used are refused with the reason, and the set
// in force stays.
class FrmTls : public QDialog
{
    Q_OBJECT

public:
    FrmTls();

    // Applies what the fields name; false with the reason on the window.
    bool apply();

signals:
    // A new set to connect with: a TLS port in use connects again with it.
    void applied(const TlsConfiguration &tls);

private:
    void choose(QLineEdit *field, const QString &title);

    QLineEdit *m_ca;
    QLineEdit *m_cert;
    QLineEdit *m_key;
    QLabel *m_status;
};
