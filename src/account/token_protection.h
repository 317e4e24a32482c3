#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

// Per-user protection of small secrets: only the same user on the same machine can turn a block
// back. The block is opaque bytes; nullopt on any failure.
std::optional<QByteArray> protect_for_current_user(const QByteArray &plain);
std::optional<QByteArray> unprotect_for_current_user(const QByteArray &block);

namespace test_seam {
// Another machine identity file in place of /etc/machine-id; empty restores the system's.
void set_machine_id_path(const QString &path);
} // namespace test_seam
