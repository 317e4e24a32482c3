/*
 * Maintains a small development CA and a localhost server certificate on disk, making a new set
 * only when the old one no longer serves. ensure_certificates() first has usable() load the three
 * files and verify them as a TLS client would; if that fails, it makes two keys, signs both
 * certificates and replaces the files one by one. OpenSSL objects are held in owning pointers, so
 * the exceptions thrown on failure leak nothing. OpenSSL's per-thread error queue is shared by
 * these steps, which is why it is emptied between checking and making.
 */
#include "certificates.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace devsite {
namespace {

// The CA outlasts the server certificate, so in a set made together the server certificate runs
// out first.
constexpr long ca_valid_days = 3650;
constexpr long server_valid_days = 825;
// Backdated a little so a clock that runs slightly behind still accepts a fresh certificate.
constexpr long backdate_seconds = 3600;
// A set that expires within a day is replaced rather than reused.
constexpr std::time_t renew_margin_seconds = 24 * 3600;
// At most 127 bits keeps the serial positive and within 16 bytes, since the top bit of a DER
// integer is its sign.
constexpr int serial_bits = 127;
constexpr char ca_common_name[] = "Corveth development CA";
constexpr char server_common_name[] = "localhost";
constexpr char server_host[] = "localhost";
constexpr char server_ip[] = "127.0.0.1";

// The free function is a template argument, so the deleter holds no state. It must return void,
// which is why BIO uses BIO_free_all and not BIO_free, which returns int.
template<typename T, void (*Free)(T *)> struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContextPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

// Closes the descriptor however write_file() ends, including by an exception.
struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Adds the oldest queued OpenSSL error to the message, then empties the queue so that leftovers
// are not blamed for a later failure.
[[noreturn]] void fail(const std::string &what)
{
    std::string reason = what;
    if (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reason += ": ";
        reason += text;
    }
    ERR_clear_error();
    throw std::runtime_error(reason);
}

KeyPtr new_key()
{
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key)
        fail("cannot make a key");
    return key;
}

void add_extension(X509 *cert, X509V3_CTX *context, int nid, const char *value)
{
    // The value is OpenSSL's configuration text, such as "critical,CA:FALSE". X509_add_ext stores
    // a copy, so the extension made here is still freed by its own pointer.
    ExtensionPtr extension(X509V3_EXT_nconf_nid(nullptr, context, nid, value));
    if (!extension || X509_add_ext(cert, extension.get(), -1) != 1)
        fail(std::string("cannot add the certificate extension ") + OBJ_nid2sn(nid));
}

// issuer and issuer_key are null for the self-signed CA.
CertPtr new_certificate(const char *common_name, EVP_PKEY *key, long valid_days, X509 *issuer,
    EVP_PKEY *issuer_key, const std::vector<std::pair<int, const char *>> &extensions)
{
    CertPtr cert(X509_new());
    BignumPtr serial(BN_new());
    // The serial and both times are written in place, through pointers into the certificate. The
    // start is one hour before now, while the end is counted from now, not from the start.
    if (!cert || !serial || X509_set_version(cert.get(), X509_VERSION_3) != 1
        || BN_rand(serial.get(), serial_bits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1
        || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))
        || !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -backdate_seconds)
        || !X509_time_adj_ex(X509_getm_notAfter(cert.get()), static_cast<int>(valid_days), 0, nullptr))
        fail("cannot start a certificate");

    X509_NAME *subject = X509_get_subject_name(cert.get());
    // The subject has to be filled in before the issuer is set, because a self-signed certificate
    // copies its own subject as issuer. The public key must also be in place before the
    // extensions, as the "hash" key identifier is computed from it.
    if (X509_NAME_add_entry_by_txt(
            subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(common_name), -1, -1, 0)
            != 1
        || X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject) != 1
        || X509_set_pubkey(cert.get(), key) != 1)
        fail("cannot name a certificate");

    X509V3_CTX context;
    // A self-signed certificate is its own issuer here, so its authority key identifier is taken
    // from the subject key identifier already added to it. The extension list must therefore name
    // the subject identifier first; "keyid:always" makes a missing one an error.
    X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto &[nid, value] : extensions)
        add_extension(cert.get(), &context, nid, value);

    // Signing comes last because the signature covers everything set above. X509_sign returns the
    // signature's size, so zero or less means failure.
    if (X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) <= 0)
        fail("cannot sign a certificate");
    return cert;
}

std::string pem_text(const std::function<int(BIO *)> &write)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        fail("cannot encode PEM");
    // The bytes belong to the BIO and go away with it, so the result is a copy.
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Written beside the target and renamed over it, so a reader never sees half a file.
void write_file(const std::filesystem::path &path, const std::string &content, mode_t mode)
{
    // Staying in the target's folder keeps the rename within one file system, where it is atomic.
    // A leftover from an interrupted run is unlinked first, because O_EXCL refuses a name that
    // exists.
    const std::filesystem::path temporary = path.string() + ".new";
    ::unlink(temporary.c_str());
    FileDescriptor file;
    file.fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (file.fd < 0)
        throw std::runtime_error("cannot write " + temporary.string() + ": " + std::strerror(errno));
    std::size_t written = 0;
    while (written < content.size()) {
        // A write may take only part of the data, so the loop goes on from the count so far; an
        // interrupted call is simply repeated.
        const ssize_t n = ::write(file.fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot write " + temporary.string() + ": " + std::strerror(errno));
        written += static_cast<std::size_t>(n);
    }
    // The umask may have removed bits from the mode given to open: with umask 077, a 0644 file
    // starts as 0600. The sync comes before the rename so that a crash does not leave the final
    // name on unwritten data.
    if (::fchmod(file.fd, mode) != 0 || ::fsync(file.fd) != 0)
        throw std::runtime_error("cannot write " + temporary.string() + ": " + std::strerror(errno));
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot replace " + path.string() + ": " + std::strerror(errno));
}

CertPtr read_certificate(const std::filesystem::path &path)
{
    // A missing file and one that does not parse both give null, which usable() takes as a reason
    // to make a new set.
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    return CertPtr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

KeyPtr read_key(const std::filesystem::path &path)
{
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    return KeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

bool usable(const CertificateFiles &files)
{
    const CertPtr ca = read_certificate(files.ca_file);
    const CertPtr cert = read_certificate(files.certificate_file);
    const KeyPtr key = read_key(files.key_file);
    if (!ca || !cert || !key || X509_check_private_key(cert.get(), key.get()) != 1)
        return false;
    // Both names are checked because a client may connect by either one.
    if (X509_check_host(cert.get(), server_host, 0, 0, nullptr) != 1
        || X509_check_ip_asc(cert.get(), server_ip, 0) != 1)
        return false;

    // The store holds only the CA from the file, so a server certificate signed by an earlier CA
    // fails even if its dates and names are right.
    StorePtr store(X509_STORE_new());
    StoreContextPtr context(X509_STORE_CTX_new());
    if (!store || !context || X509_STORE_add_cert(store.get(), ca.get()) != 1
        || X509_STORE_CTX_init(context.get(), store.get(), cert.get(), nullptr) != 1)
        return false;
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
    // Verified as of tomorrow, so a set about to run out is made afresh now.
    X509_STORE_CTX_set_time(context.get(), 0, std::time(nullptr) + renew_margin_seconds);
    return X509_verify_cert(context.get()) == 1;
}

} // namespace

CertificateFiles certificate_files(const std::filesystem::path &state_dir)
{
    return { state_dir / "ca.pem", state_dir / "server.pem", state_dir / "server.key" };
}

bool ensure_certificates(const CertificateFiles &files)
{
    const bool reusable = usable(files);
    // Missing files, as on a first run, leave errors in the queue, and fail() would otherwise
    // report those in place of a later real cause.
    ERR_clear_error();
    if (reusable)
        return false;

    std::error_code error;
    std::filesystem::create_directories(files.ca_file.parent_path(), error);
    if (error)
        throw std::runtime_error(
            "cannot make " + files.ca_file.parent_path().string() + ": " + error.message());

    const KeyPtr ca_key = new_key();
    // pathlen:0 allows no further CA below this one.
    const CertPtr ca = new_certificate(ca_common_name, ca_key.get(), ca_valid_days, nullptr, nullptr,
        { { NID_basic_constraints, "critical,CA:TRUE,pathlen:0" },
            { NID_key_usage, "critical,keyCertSign,cRLSign" }, { NID_subject_key_identifier, "hash" },
            { NID_authority_key_identifier, "keyid:always" } });

    const KeyPtr server_key = new_key();
    // The alternative names must cover server_host and server_ip, and serverAuth must stay, since
    // usable() checks for them. Otherwise each new set would be refused at the next start and made
    // again.
    const CertPtr cert
        = new_certificate(server_common_name, server_key.get(), server_valid_days, ca.get(), ca_key.get(),
            { { NID_basic_constraints, "critical,CA:FALSE" }, { NID_key_usage, "critical,digitalSignature" },
                { NID_ext_key_usage, "serverAuth" }, { NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1" },
                { NID_subject_key_identifier, "hash" }, { NID_authority_key_identifier, "keyid:always" } });

    // If the run stops between these writes, the mixed set is not reused: a new key does not match
    // the old certificate, and a new certificate does not verify against the old CA. The key is
    // written without a passphrase, so its file is readable by the owner alone.
    write_file(files.key_file, pem_text([&](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    }),
        S_IRUSR | S_IWUSR);
    write_file(files.certificate_file,
        pem_text([&](BIO *bio) { return PEM_write_bio_X509(bio, cert.get()); }),
        S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    write_file(files.ca_file, pem_text([&](BIO *bio) { return PEM_write_bio_X509(bio, ca.get()); }),
        S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    return true;
}

} // namespace devsite
