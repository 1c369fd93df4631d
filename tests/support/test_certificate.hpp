/*
 * Builds a two-level chain in memory and writes it out as PEM files: a self-signed authority, then
 * a server certificate signed with the authority's key. The authority must be made first, because
 * the server certificate takes its issuer name, key identifier and signature from it. The helpers
 * return raw OpenSSL objects that the caller owns and frees once the files are written.
 */
#pragma once
// A throwaway certificate authority and a server certificate for 127.0.0.1 and localhost, made
// with OpenSSL in a folder, for the TLS tests of the cloud client against its double.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/cloud_double.hpp"

namespace kevrano::test {

namespace certificate_detail {

inline EVP_PKEY* new_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("EC key generation failed");
    return key;
}

inline void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context supplies what the value strings refer to: "hash" is computed from the subject's
    // public key, so that key must already be set, and "keyid" is taken from the issuer's subject
    // key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("extension failed");
    // -1 appends the extension; the certificate keeps its own copy, so ours is freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed authority; otherwise the result is a server certificate and
// issuer_key must belong to issuer.
inline X509* new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago until two days from now, so a small clock difference does not make it
    // "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 2);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (!issuer) {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
        // An address is matched against IP entries and a host name against DNS entries, so both
        // are listed.
        add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(cert, signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) == 0) throw std::runtime_error("signing failed");
    return cert;
}

// Either pointer may be null and is then skipped. The key is written without a cipher, so loading
// it needs no passphrase.
inline void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + path.string());
    if (cert) PEM_write_X509(file, cert);
    if (key) PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

}  // namespace certificate_detail

// ca.pem, server.pem and server.key in `folder`.
inline DoubleTls make_test_certificates(const std::filesystem::path& folder) {
    using namespace certificate_detail;
    EVP_PKEY* ca_key = new_key();
    X509* ca = new_certificate(ca_key, "RAdadu test CA", nullptr, nullptr, 1);
    EVP_PKEY* server_key = new_key();
    X509* server = new_certificate(server_key, "127.0.0.1", ca, ca_key, 2);
    DoubleTls files{(folder / "server.pem").string(), (folder / "server.key").string(), (folder / "ca.pem").string()};
    write_pem(files.ca_file, ca, nullptr);
    write_pem(files.cert_file, server, nullptr);
    write_pem(files.key_file, nullptr, server_key);
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);
    return files;
}

}  // namespace kevrano::test
