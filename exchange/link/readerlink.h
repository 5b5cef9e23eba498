#pragma once

#include "linkbaseexport.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <utility>

// The line to the reader, whatever carries it: a serial device or a TCP
// connection to a serial server. The exchange drives every kind the same
// way; only the link knows how its bytes travel.
class Q7265_LINKBASE_EXPORT ReaderLink : public QObject
{
    Q_OBJECT

public:
    // More than the longest frame (4095 bytes) plus what may trail it; a
    // reader that chatters past this is held back rather than buffered.
    static constexpr qint64 receiveCap = 16384;

    using QObject::QObject;

    // Starts opening; ends in opened() or lost(). A link may report either
    // from inside open().
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // A connection to a server, which can be left behind with whatever is
    // still on its way in it by connecting anew; a serial line cannot.
    virtual bool isConnection() const { return false; }

    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 maxSize) = 0;
    // Drops every received byte not yet read.
    virtual void clearInput() = 0;

    // read(), write() and clearInput() signal nothing while they run: what
    // they meet on the way (bytes, a failure) is told from the event loop,
    // and bytes handed over inside write() are for the caller to see in
    // bytesToWrite().

    // Queues `bytes` and starts handing them to the system; bytesWritten()
    // tells how far that has got.
    virtual void write(const QByteArray &bytes) = 0;
    virtual qint64 bytesToWrite() const = 0;
    // Drops what has not been handed over yet, so that a stale tail never
    // goes out ahead of the next frame.
    virtual void dropOutput() = 0;

    // While not receiving, bytes are dropped as they arrive: nobody will
    // read them, and the next exchange would drop them anyway. (Those that
    // are in already wait for that drop.)
    void setReceiving(bool receiving);
    bool isReceiving() const { return m_receiving; }
    // How many bytes were dropped so since the last call: a banner or a
    // relay's chatter before the first frame is counted, never lost
    // without a trace.
    int takeDroppedUnread() { return std::exchange(m_droppedUnread, 0); }

    // When bytes last came in, whether read or dropped: how long the line
    // has been quiet.
    std::chrono::steady_clock::time_point lastArrival() const { return m_lastArrival; }

signals:
    void opened();
    // Could not be opened, or went away; the reason in the link's own words.
    void lost(const QString &reason);
    // Never from inside a handler of itself.
    void readyRead();
    void bytesWritten(qint64 count);
    // Something the user should know that does not stop the link: a relay
    // that kept other line settings, say.
    void noted(const QString &note);

protected:
    // Held by each of the caller's calls that may meet a notification.
    class Q7265_LINKBASE_EXPORT Call
    {
    public:
        explicit Call(ReaderLink &link);
        ~Call();
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;

    private:
        ReaderLink &m_link;
    };

    // Called when received bytes are there; drops them while not receiving.
    void announceReceived();
    void announceWritten(qint64 count);
    // Closes the link and reports it lost for `reason`.
    void fail(const QString &reason);

private:
    void notifyReceived();

    bool m_receiving = true;
    int m_droppedUnread = 0;
    int m_calls = 0;  // the caller's calls running, one inside another
    bool m_unannounced = false;  // bytes came during a call
    bool m_announcing = false;
    std::chrono::steady_clock::time_point m_lastArrival;
};
