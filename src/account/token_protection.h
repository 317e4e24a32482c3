#pragma once

#include <QByteArray>
#include <optional>

// Per-user protection of small secrets: only the same user on the same machine can turn a block
// back. The block is opaque bytes; nullopt on any failure.
std::optional<QByteArray> protect_for_current_user(const QByteArray &plain);
std::optional<QByteArray> unprotect_for_current_user(const QByteArray &block);
