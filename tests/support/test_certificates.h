#pragma once

// Certificates made at run time for loopback TLS servers; nothing secret is kept on disk.
//
//   TestCertificateAuthority ca;                                  // a fresh CA
//   TestServerCertificate cert = ca.issue({ QStringLiteral("localhost") }, { QStringLiteral("127.0.0.1") });
//   test_seam::set_extra_ca_pem(ca.pem());                        // the client trusts it
//
// A certificate for another host name: ca.issue({ QStringLiteral("other.example") }, {}).
// An untrusted one: issue from a second TestCertificateAuthority the client was never told of.

#include <memory>
#include <QByteArray>
#include <QString>
#include <QStringList>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

class TestServerCertificate
{
public:
    X509 *certificate() const { return cert.get(); }
    EVP_PKEY *private_key() const { return key.get(); }
    QByteArray certificate_pem() const;
    QByteArray private_key_pem() const;

private:
    friend class TestCertificateAuthority;
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;
};

class TestCertificateAuthority
{
public:
    explicit TestCertificateAuthority(const QString &common_name = QStringLiteral("Corveth Test CA"));

    // PEM of the CA certificate, for the client's trust.
    QByteArray pem() const;
    // A server certificate with these subject alternative names, signed by this CA.
    TestServerCertificate issue(const QStringList &dns_names, const QStringList &ip_addresses) const;

private:
    std::shared_ptr<X509> cert;
    std::shared_ptr<EVP_PKEY> key;
};
