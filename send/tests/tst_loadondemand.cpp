// Libraries that most runs never use stay out of a program's start, and a
// run that needs a module that is not there says so in its own words.

#include "sendprocess.h"
#include "simulatedreader.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Checks both halves of loading on demand: the loader's list for each program must lack the
// optional libraries, and q7265-send, pointed at a folder without modules, must still work over a
// serial line and name the missing module elsewhere.
class LoadOnDemandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_reader.listen(), qPrintable(m_reader.errorString()));
        // Nothing is ever put into this folder, so each module looked for there is missing.
        QVERIFY(m_noModules.isValid());
    }

    void notLoadedAtStart_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("library");
        const QString send = QStringLiteral(SEND_PROGRAM);
        const QString demo = QStringLiteral(DEMO_PROGRAM);
        QTest::newRow("q7265-send: Qt Network") << send << "libQt6Network.so";
        QTest::newRow("q7265-send: the broker's client") << send << "libmosquitto.so";
        QTest::newRow("q7265-send: Avahi's client") << send << "libavahi-client.so";
        QTest::newRow("q7265-demo: Qt Network") << demo << "libQt6Network.so";
        QTest::newRow("q7265-demo: Avahi's client") << demo << "libavahi-client.so";
    }

    // The dynamic loader lists what it would load and stops, as ldd has it
    // do: nothing of the program runs, so no display is needed.
    void notLoadedAtStart()
    {
        QFETCH(QString, program);
        QFETCH(QString, library);
        QProcess process;
        // The inherited environment is kept and added to, so the loader searches the same library
        // paths as in a normal start.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.start(program, {});
        QVERIFY(process.waitForFinished(15000));
        const QString loaded = QString::fromLocal8Bit(process.readAllStandardOutput());
        // Shows that the loader did print its list; with empty output the next check would pass
        // without proving anything.
        QVERIFY2(loaded.contains(u"libQt6Core.so"), qPrintable(loaded));
        // The name has no version number, so libQt6Network.so also matches libQt6Network.so.6. The
        // list includes libraries pulled in by other libraries, so an indirect dependency fails
        // the test as well.
        QVERIFY2(!loaded.contains(library), qPrintable(loaded));
    }

    void withoutModules_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString folder = m_noModules.path();
        // The counterpart to the rows below: with the same empty folder, a plain serial run must
        // succeed and print nothing on standard error.
        QTest::newRow("a serial line needs none")
            << QStringList{"--port", "@reader", "0800030140"} << 0 << goodReply << QString();
        QTest::newRow("a network port fails as it opens")
            << QStringList{"--port", "socket://127.0.0.1:9", "0800030140"} << 2 << QString()
            << QStringLiteral("q7265-send: cannot open socket://127.0.0.1:9: the network link is not installed "
                              "(%1/q7265networkmodule.so is missing)\n").arg(folder);
        // The port here is the working reader, yet standard output must stay empty: the run ends
        // with 2 before any reply is printed.
        QTest::newRow("the metrics are not served")
            << QStringList{"--port", "@reader", "--metrics-listen", "0", "0800030140"} << 2 << QString()
            << QStringLiteral("q7265-send: cannot serve the metrics at 0: the site module is not installed "
                              "(%1/q7265sitemodule.so is missing)\n").arg(folder);
        QTest::newRow("an advertised port is not looked up")
            << QStringList{"--port", "mdns://bench", "0800030140"} << 2 << QString()
            << QStringLiteral("q7265-send: cannot open mdns://bench: the mDNS look-up is not installed "
                              "(%1/q7265mdnsmodule.so is missing)\n").arg(folder);
    }

    void withoutModules()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // The rows hold @reader in place of the simulated reader's port name; arguments without it
        // stay as they are.
        arguments.replaceInStrings(QStringLiteral("@reader"), m_reader.portName());
        const QByteArray kept = qgetenv("Q7265_MODULE_DIR");
        // Set in this process because runSend() gives the child no environment of its own, so the
        // child inherits this one.
        qputenv("Q7265_MODULE_DIR", QFile::encodeName(m_noModules.path()));
        const Run run = runSend(arguments);
        // Put back before the comparisons, since a QCOMPARE that fails returns from the function
        // at once.
        qputenv("Q7265_MODULE_DIR", kept);
        // Standard error is compared first, so a failing run shows its message rather than just an
        // exit code. A run that did not start or timed out has exit code -1, which no row expects.
        QCOMPARE(run.err, err);
        QCOMPARE(run.out, out);
        QCOMPARE(run.exitCode, exitCode);
    }

private:
    SimulatedReader m_reader;
    QTemporaryDir m_noModules;
};

// Needs no display, but still has the event loop through which the simulated reader answers.
QTEST_GUILESS_MAIN(LoadOnDemandTest)
#include "tst_loadondemand.moc"
