// What a link promises its one user about its signals: none from inside
// read(), write() or clearInput(), and no readyRead inside a handler of
// readyRead, on every kind of link.

#include "linkfactory.h"
#include "portname.h"
#include "simulatedreader.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The far end of a link: a simulated reader's terminal, or a TCP server.
struct FarEnd {
    explicit FarEnd(const QString &kind)
    {
        if (kind == u"serial") {
            reader = std::make_unique<SimulatedReader>();
            if (reader->listen())
                portName = reader->portName();
            send = [this](const QByteArray &bytes) { reader->sendRaw(bytes); };
            return;
        }
        server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress::LocalHost))
            return;
        portName = QStringLiteral("socket://127.0.0.1:%1").arg(server->serverPort());
        QObject::connect(server.get(), &QTcpServer::newConnection, server.get(),
                         [this] { connection = server->nextPendingConnection(); });
        send = [this](const QByteArray &bytes) {
            if (connection)
                connection->write(bytes);
        };
    }

    std::unique_ptr<SimulatedReader> reader;
    std::unique_ptr<QTcpServer> server;
    QTcpSocket *connection = nullptr;
    QString portName;
    std::function<void(const QByteArray &)> send;
};

}

class LinkSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void readInsideItsOwnSignal_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("serial device") << "serial";
        QTest::newRow("raw TCP") << "socket";
    }

    // The handler reads a byte at a time, writes and drops the input, as
    // the exchange may; none of that signals back into it.
    void readInsideItsOwnSignal()
    {
        QFETCH(QString, kind);

        FarEnd far(kind);
        QVERIFY(!far.portName.isEmpty());
        const PortNameCheck name = parsePortName(far.portName);
        QVERIFY(name.name);
        const std::unique_ptr<ReaderLink> link = makeLink(*name.name);
        QSignalSpy opened(link.get(), &ReaderLink::opened);
        QSignalSpy lost(link.get(), &ReaderLink::lost);
        link->open();
        QVERIFY(opened.size() == 1 || opened.wait(3000));
        QTRY_VERIFY(!far.server || far.connection);

        int signalsSeen = 0;
        const auto count = [&] { ++signalsSeen; };
        connect(link.get(), &ReaderLink::readyRead, this, count);
        connect(link.get(), &ReaderLink::bytesWritten, this, count);
        connect(link.get(), &ReaderLink::lost, this, count);
        int depth = 0;
        int nested = 0;
        int insideCalls = 0;
        QByteArray got;
        connect(link.get(), &ReaderLink::readyRead, this, [&] {
            if (++depth > 1)
                ++nested;
            const int before = signalsSeen;
            while (link->bytesAvailable() > 0)
                got += link->read(1);
            link->write(QByteArray(1, '\x55'));
            link->clearInput();
            if (signalsSeen != before)
                ++insideCalls;
            --depth;
        });

        QByteArray sent;
        for (int chunk = 0; chunk < 8; ++chunk) {
            const QByteArray bytes(100 + chunk * 300, char('a' + chunk));
            sent += bytes;
            far.send(bytes);
            QTRY_COMPARE(got.size(), sent.size());
        }
        QCOMPARE(got, sent);
        QCOMPARE(nested, 0);
        QCOMPARE(insideCalls, 0);
        QCOMPARE(lost.size(), 0);
    }
};

QTEST_GUILESS_MAIN(LinkSignalsTest)
#include "tst_linksignals.moc"
