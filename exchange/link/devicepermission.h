#pragma once

#include <QString>

// What a user refused a device ("Permission denied") can do about it, where
// something can be done: join the group that may use it, or log in again
// after joining; for a device only its owner may use, that a udev rule can
// give it to a group. Empty where none of that helps (the user owns it).
QString permissionAdvice(const QString &devicePath);
