// The TLS window hands the set it applies to the main window's port: a
// TLS port the system's CAs do not trust connects once the CA is named,
// and stays as it was when the files cannot be used.

#include "frmmain.h"
#include "frmtls.h"
#include "readerexchange.h"
#include "ser2netrelay.h"
#include "simulatedreader.h"
#include "testcertificates.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

// Puts a relay that speaks TLS in front of a simulated reader and lets the main window connect
// through it. The certificates are made once, for all rows.
class FrmTlsTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certificates;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    }

    // Runs after each row, also a failed one. A CA left in the settings could be in use from the
    // start of the next row, which counts on a first connection that fails.
    void cleanup()
    {
        QSettings().remove(QStringLiteral("tls"));
    }

    // "opens" matters only where "reconnects" is true: without a new connection the port keeps the
    // state it had.
    void appliedSetReachesThePort_data()
    {
        QTest::addColumn<QString>("ca");
        QTest::addColumn<bool>("reconnects");
        QTest::addColumn<bool>("opens");
        QTest::newRow("the server's CA named: the port connects again and opens") << "trusted-ca.crt" << true << true;
        QTest::newRow("a CA that cannot be read: not used, the port left as it was")
            << "missing.crt" << false << false;
        QTest::newRow("another CA: the port connects again and is refused again") << "stranger-ca.crt" << true << false;
    }

    void appliedSetReachesThePort()
    {
        QFETCH(QString, ca);
        QFETCH(bool, reconnects);
        QFETCH(bool, opens);
        SimulatedReader reader;
        QVERIFY2(reader.listen(), qPrintable(reader.errorString()));
        const QString ssl = QStringLiteral("ssl(key=%1,cert=%2),tcp")
                                .arg(m_certificates.path("server.key"), m_certificates.path("server.crt"));
        // Port 0 lets the system pick a free one, which relay.port() gives once the relay has
        // started.
        Ser2NetRelay relay({reader.terminalPath(), ssl, "127.0.0.1", 0, QString(), {}});
        QVERIFY2(relay.start(), qPrintable(relay.errorString()));

        using LinkState = ReaderExchange::LinkState;
        FrmMain form(QStringLiteral("tls://127.0.0.1:%1").arg(relay.port()));
        auto *port = form.findChild<ReaderExchange *>();
        QVERIFY(port);
        form.openPort();
        // The starting point of every row: no CA is named yet, so the relay's certificate is not
        // trusted.
        QTRY_COMPARE_WITH_TIMEOUT(port->linkState(), LinkState::Failed, 10000);

        QSignalSpy changes(port, &ReaderExchange::linkStateChanged);
        FrmTls *tls = form.showTls();
        auto *caField = tls->findChild<QLineEdit *>(QStringLiteral("txtCa"));
        auto *apply = tls->findChild<QPushButton *>(QStringLiteral("cmdApplyTls"));
        QVERIFY(caField && apply);
        caField->setText(m_certificates.path(ca));
        QTest::mouseClick(apply, Qt::LeftButton);
        if (!reconnects) {
            // Checked without waiting, so it covers what the click itself sets off: files that
            // cannot be used are turned down before the port is touched.
            QCOMPARE(changes.count(), 0);
            QCOMPARE(port->linkState(), LinkState::Failed);
        } else {
            const LinkState settled = opens ? LinkState::Open : LinkState::Failed;
            // The port was Failed before the click, so with a stranger's CA the state alone would
            // pass at once. Two changes, away from Failed and on to the result, show that it
            // really tried again.
            QTRY_VERIFY_WITH_TIMEOUT(changes.count() >= 2 && port->linkState() == settled, 10000);
        }
        tls->close();
    }
};

QTEST_MAIN(FrmTlsTest)
#include "tst_frmtls.moc"
