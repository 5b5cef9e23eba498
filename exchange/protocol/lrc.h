#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The reader protocol's block check.
namespace Lrc {

// The block check of `bytes`, both its bytes: X, the exclusive-or of them
// all, then X ^ FF.
QByteArray of(QByteArrayView bytes);

// The most hex characters the LRC counts over: a frame of more bytes than
// half of this can never pass the reply check.
inline constexpr qsizetype maxInput = 32767;

}
