#pragma once

// Comparing two dot-separated version texts part by part, as numbers.

#include <QString>

// -1, 0 or 1. Parts are compared from the left as 32-bit integers; as soon as one text runs out of parts
// (or a part reads -1) the two count as equal, whatever the other still holds: 1.2 equals 1.2.5.
// Raises CorvaneError for a part that is not an integer (an empty part, a letter, a line break).
int compareVersions(const QString& a, const QString& b);
