// Text between the core (UTF-8, std::filesystem::path) and Qt (QString).
#pragma once

#include <QByteArray>
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace rokan::ui {

// Built from the pointer and length, so the view need not end in a null and any null inside stays
// in the text.
inline QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// In Qt 6 this gives the text as UTF-8 bytes.
inline std::string utf8(const QString& text) {
    return text.toStdString();
}

inline std::filesystem::path toPath(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Passed as char8_t, so the path takes the bytes as UTF-8 rather than in the system's narrow
    // encoding.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(bytes.constData()),
                                               static_cast<std::size_t>(bytes.size())));
}

}  // namespace rokan::ui
