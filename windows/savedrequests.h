#pragma once

#include "exchangerecord.h"

#include <QList>
#include <QString>
#include <QStringList>

// One entry of a saved set: a request the operator keeps for the bench,
// under a name, with a note to say what it is for and the replies it should
// get (each as after `expect` in a script: bytes, status CC or an outcome's
// kind); or a pause that a script holds between requests, which the window
// shows and keeps but has nothing to send for.
struct SavedRequest {
    enum class Kind { Request, Pause };

    Kind kind = Kind::Request;
    QString name;
    QString request;       // as written in its line, without the spaces around it
    QString note;
    QStringList expected;  // one per expect line, in order
    int pauseMs = 0;       // Pause
    // The entry's lines as the file holds them (comments, blank lines and
    // all), without line ends: what is written back, so that an entry the
    // window did not change is written as it was read.
    QStringList lines;

    bool operator==(const SavedRequest &) const = default;
};

// A saved set as the script file it lives in: the comment lines before the
// first entry, the entries, and whatever follows the last one.
struct SavedSet {
    QStringList head;
    QList<SavedRequest> entries;
    QStringList tail;

    bool operator==(const SavedSet &) const = default;
};

// Saved requests as a script that q7265-send runs unchanged: each one is a
// comment with its name, its note as a `note` line, the request, and its
// expected replies as `expect` lines.
//
//   # name: Read the token
//   note the token must lie on the reader
//   0800030140
//   expect 01090003014000XXXX
namespace RequestScript {

// A set not read from any file: a heading that says how to run it.
SavedSet emptySet();

// The file's text: every line of the set, joined as it was read.
QString write(const SavedSet &set);

struct Reading {
    SavedSet set;
    QString error;  // "line 4: ..." for the first line q7265-send would refuse
    bool operator==(const Reading &) const = default;
};

// Reads a script as q7265-send reads it, every kind of line kept: a request
// without a name comment is named after itself; a note before a request is
// that request's, the expect lines after it are its replies; a pause is an
// entry of its own; blank lines and other comments stay where they are.
Reading read(const QString &text);

// A new entry, in the lines the window writes for it. An empty name, or
// one that is the request itself, gets no name comment.
SavedRequest made(const QString &name, const QString &request, const QString &note, const QStringList &expected);
// `entry` with these fields, its lines changed only where the fields say:
// the name comment, the note, the request and the expect lines; comments
// and blank lines stay.
SavedRequest edited(const SavedRequest &entry, const QString &name, const QString &request, const QString &note,
                    const QStringList &expected);

// Whether `text` is a request line as q7265-send reads one; empty for yes,
// else why not.
QString checkRequest(const QString &text);
// Whether `text` can stand after `expect`; empty for yes, else why not.
QString checkExpected(const QString &text);

// Whether `record` holds every one of `expected`, as q7265-send holds them.
bool holdsAll(const QStringList &expected, const ExchangeRecord &record);

}
