#pragma once

#include <QList>
#include <QString>

// A request the operator keeps for the bench: under a name, with a note to
// say what it is for and, where it is known, the reply it should get (hex
// digits, XX where any byte may stand).
struct SavedRequest {
    QString name;
    QString request;
    QString note;
    QString expected;

    bool operator==(const SavedRequest &) const = default;
};

// Saved requests as a script that q7265-send runs unchanged: each one is a
// comment with its name, its note as a `note` line, the request, and its
// expected reply as an `expect` line.
//
//   # name: Read the token
//   note the token must lie on the reader
//   0800030140
//   expect 01090003014000XXXX
namespace RequestScript {

QString write(const QList<SavedRequest> &requests);

struct Reading {
    QList<SavedRequest> requests;
    QString error;  // "line 4: ..." for the first line that is not of the kind written here
    bool operator==(const Reading &) const = default;
};

// Reads what write() writes, and scripts written by hand in the same lines,
// each line read as q7265-send reads it: a request without a name comment
// is named after itself; a note before a request is that request's, an
// expect after it is its reply. Blank lines and other comments are passed
// over.
Reading read(const QString &text);

// Whether `text` can stand after `expect` as a reply's bytes, as
// q7265-send reads them (XX for any byte, a final * for any rest); empty
// for yes, else why not.
QString checkExpected(const QString &text);

// Whether `received` reads as `expected` (as checkExpected() takes it),
// matched as q7265-send matches a reply's bytes.
bool matches(const QString &expected, const QByteArray &received);

}
