#pragma once

#include <filesystem>

namespace devsite {

struct CertificateFiles
{
    std::filesystem::path ca_file;
    std::filesystem::path certificate_file;
    std::filesystem::path key_file;
};

// ca.pem, server.pem and server.key in the state folder.
CertificateFiles certificate_files(const std::filesystem::path &state_dir);

// Keeps a set that still verifies for localhost and 127.0.0.1, else makes a new CA and server
// certificate. The CA's key is never written, so the CA can sign nothing else later.
// Returns true when a new set was made; throws std::runtime_error when that fails.
bool ensure_certificates(const CertificateFiles &files);

} // namespace devsite
