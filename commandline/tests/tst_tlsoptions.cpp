// --ca, --cert and --key as the window takes them: the set given is kept for
// the next run once it is found usable, and a run without any uses the set
// kept last.

#include "testcertificates.h"
#include "tlsoptions.h"

#include <QCommandLineParser>
#include <QSettings>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Runs loadTlsOptions against a settings file of its own for each row, and checks both what it
// returns and what the settings hold afterwards.
class TlsOptionsTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certificates;

private slots:
    // Qt Test runs this once before the other tests, and a failure here keeps them from running.
    void initTestCase()
    {
        QVERIFY2(m_certificates.make(), qPrintable(m_certificates.errorString()));
    }

    void keptForTheNextRun_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("keptBefore");  // --ca of the last run
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("keptAfter");
        // The expected size of the CA list, which tells a configuration made from the files from
        // none at all.
        QTest::addColumn<int>("trusted");  // CA certificates to connect with; -1: Qt's own set-up

        QTest::newRow("files given and usable are kept")
            << QStringList{"--ca", "trusted-ca.crt"} << "" << false << false << "trusted-ca.crt" << 1;
        // The file kept before is a usable one, so the row also shows that it does not step in for
        // the bad one given.
        QTest::newRow("files given that cannot be used stop the program, the kept ones stay")
            << QStringList{"--ca", "missing.crt"} << "stranger-ca.crt" << true << false << "stranger-ca.crt" << -1;
        QTest::newRow("none given: the kept ones are used")
            << QStringList{} << "stranger-ca.crt" << false << false << "stranger-ca.crt" << 1;
        QTest::newRow("none given and the kept ones gone: said, and the program goes on")
            << QStringList{} << "missing.crt" << false << true << "missing.crt" << -1;
        // /dev/zero has no end, so a loader that read until the end of the file would never
        // return.
        QTest::newRow("none given and the kept one now /dev/zero: said at once, and the program goes on")
            << QStringList{} << "/dev/zero" << false << true << "/dev/zero" << -1;
        // Opening a FIFO to read normally blocks until something opens it to write, which would
        // hang the start.
        QTest::newRow("none given and the kept one now a FIFO nobody writes: said at once")
            << QStringList{} << "@fifo" << false << true << "@fifo" << -1;
    }

    void keptForTheNextRun()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, keptBefore);
        QFETCH(bool, error);
        QFETCH(bool, warning);
        QFETCH(QString, keptAfter);
        QFETCH(int, trusted);
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // Turns a name from the table into a path: "@fifo" is this row's FIFO, an empty or
        // absolute name stays as it is, and others are looked up among the test certificates.
        const auto file = [&](const QString &name) {
            return name == u"@fifo" ? fifo : name.isEmpty() || name.startsWith(u'/') ? name : m_certificates.path(name);
        };
        for (QString &argument : arguments) {
            // Option names such as --ca pass through unchanged.
            if (argument.endsWith(".crt"))
                argument = file(argument);
        }
        // In the row's temporary directory, so no row sees what another kept and the user's
        // settings are not touched.
        QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
        if (!keptBefore.isEmpty())
            settings.setValue("tls/ca", file(keptBefore));
        const TlsOptions options;
        QCommandLineParser parser;
        parser.addOptions(options.options());
        // The first element stands for the program's name, which parse() skips.
        QVERIFY(parser.parse(QStringList{"q7265-demo"} + arguments));

        const TlsSetup setup = loadTlsOptions(settings, options, parser);
        QCOMPARE(setup.error.has_value(), error);
        QCOMPARE(setup.warning.has_value(), warning);
        // Holds for the failing rows too: a file that could not be used must not change what is
        // kept.
        QCOMPARE(settings.value("tls/ca").toString(), file(keptAfter));
        if (trusted < 0)
            QVERIFY(!setup.configuration);
        else
            QCOMPARE(setup.configuration ? setup.configuration->caCertificates().size() : -1, trusted);
    }
};

QTEST_GUILESS_MAIN(TlsOptionsTest)
#include "tst_tlsoptions.moc"
