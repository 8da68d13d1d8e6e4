// The dialog model's texts, UTF-8 bytes, as Qt holds them.
#pragma once

#include <QString>
#include <string>

inline QString text_of(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

inline QString text_of(const char* s) {
    return QString::fromUtf8(s ? s : "");
}
