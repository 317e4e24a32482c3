/*
 * Makes P-256 keys and X.509 certificates in memory with OpenSSL: a self-signed authority and
 * server certificates signed by it. new_certificate() fills in what both kinds share; the
 * authority's constructor and issue() then add issuer, extensions and, last, the signature, which
 * covers everything set before it. Failures while building throw std::runtime_error, whereas PEM
 * export returns an empty array. Copies of the two classes share the same key and certificate
 * through shared_ptr.
 */
#include "support/test_certificates.h"

#include <functional>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

// Both limits are relative to the moment of creation: from one hour before to 48 hours after, a
// window of 49 hours. The hour in the past tolerates small clock differences.
constexpr long VALID_FROM_SECONDS = -3600;
constexpr long VALID_FOR_SECONDS = 2 * 24 * 3600;

std::shared_ptr<EVP_PKEY> new_key()
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("EVP_EC_gen failed");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// Tests for a positive result rather than 1, because X509_sign() returns the signature's size on
// success.
void check(int result, const char *what)
{
    if (result <= 0)
        throw std::runtime_error(what);
}

void add_extension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    // The context tells OpenSSL which certificates to derive values from: "hash" uses the
    // subject's public key and "keyid" the issuer's key identifier, so both must be in place
    // before this call.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("X509V3_EXT_conf_nid failed");
    const int added = X509_add_ext(cert, extension, -1);
    // X509_add_ext() stores a copy, so this one is freed in either case, before check() can throw.
    X509_EXTENSION_free(extension);
    check(added, "X509_add_ext failed");
}

// The result has neither issuer nor signature yet; the caller must add both.
std::shared_ptr<X509> new_certificate(const QString &common_name, EVP_PKEY *public_key)
{
    std::shared_ptr<X509> cert(X509_new(), X509_free);
    if (!cert)
        throw std::runtime_error("X509_new failed");
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    check(X509_set_version(cert.get(), 2), "X509_set_version failed");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial), "RAND_bytes failed");
    // With the top bit clear (0xFF becomes 0x7F) the serial's DER form needs no extra leading zero
    // byte and stays within 16 bytes.
    serial[0] &= 0x7F;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    check(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())), "serial failed");
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), VALID_FROM_SECONDS);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), VALID_FOR_SECONDS);
    const QByteArray name = common_name.toUtf8();
    check(X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
              reinterpret_cast<const unsigned char *>(name.constData()), -1, -1, 0),
        "subject failed");
    check(X509_set_pubkey(cert.get(), public_key), "X509_set_pubkey failed");
    return cert;
}

QByteArray to_pem(const std::function<int(BIO *)> &write)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || write(bio.get()) <= 0)
        return QByteArray();
    char *data = nullptr;
    // The data still belongs to the BIO, so it is copied into the result before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, static_cast<int>(size));
}

} // namespace

QByteArray TestServerCertificate::certificate_pem() const
{
    return to_pem([this](BIO *bio) { return PEM_write_bio_X509(bio, cert.get()); });
}

QByteArray TestServerCertificate::private_key_pem() const
{
    return to_pem([this](BIO *bio) {
        // No cipher and no passphrase are given, so the key is written unencrypted.
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

TestCertificateAuthority::TestCertificateAuthority(const QString &common_name)
    : key(new_key())
{
    cert = new_certificate(common_name, key.get());
    // Issuer and subject are the same name, as a self-signed root needs.
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())), "issuer failed");
    add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must exist before issue() runs, which copies it into each server certificate as the
    // authority key identifier.
    add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()), "X509_sign failed");
}

QByteArray TestCertificateAuthority::pem() const
{
    return to_pem([this](BIO *bio) { return PEM_write_bio_X509(bio, cert.get()); });
}

TestServerCertificate TestCertificateAuthority::issue(
    const QStringList &dns_names, const QStringList &ip_addresses) const
{
    TestServerCertificate result;
    result.key = new_key();
    // The first DNS name wins, then the first IP address; with both lists empty the common name is
    // empty.
    const QString common_name = dns_names.isEmpty() ? ip_addresses.value(0) : dns_names.first();
    result.cert = new_certificate(common_name, result.key.get());
    X509 *leaf = result.cert.get();
    check(X509_set_issuer_name(leaf, X509_get_subject_name(cert.get())), "issuer failed");

    QStringList names;
    for (const QString &dns : dns_names)
        names << QStringLiteral("DNS:") + dns;
    for (const QString &ip : ip_addresses)
        names << QStringLiteral("IP:") + ip;
    add_extension(leaf, cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(leaf, cert.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(leaf, cert.get(), NID_ext_key_usage, "serverAuth");
    add_extension(leaf, cert.get(), NID_subject_key_identifier, "hash");
    add_extension(leaf, cert.get(), NID_authority_key_identifier, "keyid");
    if (!names.isEmpty())
        add_extension(
            leaf, cert.get(), NID_subject_alt_name, names.join(QLatin1Char(',')).toUtf8().constData());
    // Signed with the authority's key, not the new one, and after the last change to the
    // certificate.
    check(X509_sign(leaf, key.get(), EVP_sha256()), "X509_sign failed");
    return result;
}
