// What both programs read from their command line apart from the parser:
// a time in seconds and a ports file.

#include "portsfile.h"
#include "seconds.h"

#include <QTest>

// Lets a PortsFile be a column of test data, for addColumn and QFETCH.
Q_DECLARE_METATYPE(PortsFile)

namespace {

// TEST_DATA is a string literal from the build, joined to the "/" by the compiler.
QString dataFile(const QString &name)
{
    return QStringLiteral(TEST_DATA "/") + name;
}

}

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void seconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");  // -1: refused
        QTest::newRow("whole seconds") << "30" << qint64(30000);
        QTest::newRow("a decimal") << "2.5" << qint64(2500);
        QTest::newRow("zero: no wait") << "0" << qint64(0);
        QTest::newRow("a whole day") << "86400" << qint64(86'400'000);
        QTest::newRow("negative") << "-1" << qint64(-1);
        QTest::newRow("not a number") << "soon" << qint64(-1);
        QTest::newRow("not a number at all: nan") << "nan" << qint64(-1);
        // One second past the limit; the whole day above is the largest value taken.
        QTest::newRow("more than a day") << "86401" << qint64(-1);
    }

    void seconds()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const auto read = readSeconds(text);
        // -1 can stand for a refusal because no accepted time is negative.
        QCOMPARE(read ? read->count() : -1, ms);
    }

    void portsFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<PortsFile>("expected");  // @ in an error: the file's path
        // A line without a unit is expected to give an empty one, not to be left out.
        QTest::newRow("ports with and without a unit, comments, blanks, CR and spaces skipped")
            << "rack.txt"
            << PortsFile{{{"/dev/ttyUSB0", "SN-0001"}, {"socket://rack-pi:4001", ""}, {"rfc2217://rack-pi:4002", "SN-0003"}},
                         std::nullopt};
        QTest::newRow("comments alone: no port, no error") << "comments-only.txt" << PortsFile{};
        // The whole result is compared, so these rows also check that an error comes with no
        // entries.
        QTest::newRow("a bad port name, by its line")
            << "bad-port.txt" << PortsFile{{}, "@: line 2: socket://rack: no port number after the host"};
        QTest::newRow("a third column") << "three-columns.txt"
                                        << PortsFile{{}, "@: line 1: more than a port and its unit's serial"};
        QTest::newRow("a file that is not there")
            << "missing.txt" << PortsFile{{}, "cannot read the ports file @: No such file or directory"};
    }

    void portsFile()
    {
        QFETCH(QString, file);
        QFETCH(PortsFile, expected);
        const QString path = dataFile(file);
        // The path depends on where the test data lies, so the table writes @ and the real path is
        // put in here.
        if (expected.error)
            expected.error->replace(u'@', path);
        const PortsFile read = readPortsFile(path);
        // Error and count are compared first because QCOMPARE shows both values when they differ;
        // the QVERIFY after them covers the entries themselves but would say no more than that
        // they are unequal.
        QCOMPARE(read.error, expected.error);
        QCOMPARE(read.entries.size(), expected.entries.size());
        QVERIFY(read == expected);
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
