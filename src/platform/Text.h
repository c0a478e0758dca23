#pragma once

// The text rules every program of ours shares: trimmed cuts the characters of code 32 or lower at both ends,
// blank is empty once trimmed. Qt's trimmed() cuts other white space too, which these texts keep.

#include <QString>

namespace platform {

QString trimmedText(const QString& text);
bool isBlank(const QString& text);

} // namespace platform
