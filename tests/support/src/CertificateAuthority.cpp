/*
 * Makes a certificate authority on the fly and issues server certificates signed by it. State
 * builds the authority's key, its self-issued certificate and a temporary folder; the constructor
 * then signs the certificate and writes it to ca.pem, the path that File returns. Issue makes a
 * fresh key and certificate for the given names, signs with the authority's key and returns both
 * as PEM text. Get shares a single authority across the whole process.
 */
#include <tests/support/CertificateAuthority.h>

#include <tests/support/Files.h>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace qeltest {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

constexpr long kDayInSeconds = 24 * 60 * 60;

// OpenSSL reports failure as null or zero, so callers chain calls with && and the first failure
// skips the rest.
void Check(bool inSucceeded) {
    if (!inSucceeded) {
        throw std::runtime_error("cannot make a test certificate");
    }
}

Key MakeKey() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Check(key != nullptr);
    return key;
}

// Without an issuer the certificate names itself as one. The caller signs it.
Certificate MakeCertificate(const std::string& inSubject, const Key& inKey, const X509* inIssuer, int inExtension,
                            const std::string& inExtensionValue) {
    // Incremented before use, so serials start at 1 and no two certificates share one, even when
    // threads issue at the same time.
    static std::atomic<long> sSerial{0};

    Certificate certificate(X509_new(), X509_free);
    X509* const x509 = certificate.get();
    // Validity runs from a day ago to seven days ahead, which leaves room for clocks that
    // disagree. The subject has to be set before the issuer, because a certificate without an
    // issuer copies its own subject name.
    Check(x509 && X509_set_version(x509, X509_VERSION_3) && ASN1_INTEGER_set(X509_get_serialNumber(x509), ++sSerial) &&
          X509_gmtime_adj(X509_getm_notBefore(x509), -kDayInSeconds) &&
          X509_gmtime_adj(X509_getm_notAfter(x509), 7 * kDayInSeconds) && X509_set_pubkey(x509, inKey.get()) &&
          X509_NAME_add_entry_by_txt(X509_get_subject_name(x509), "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(inSubject.c_str()), -1, -1, 0) &&
          X509_set_issuer_name(x509, X509_get_subject_name(inIssuer ? inIssuer : x509)));

    const std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> extension(
        X509V3_EXT_conf_nid(nullptr, nullptr, inExtension, inExtensionValue.c_str()), X509_EXTENSION_free);
    // X509_add_ext adds a copy, so the extension made here is still ours to free.
    Check(extension && X509_add_ext(x509, extension.get(), -1));
    return certificate;
}

template <typename Writer, typename... Arguments>
std::string ToPem(Writer inWrite, Arguments... inArguments) {
    const std::unique_ptr<BIO, decltype(&BIO_free)> memory(BIO_new(BIO_s_mem()), BIO_free);
    Check(memory && inWrite(memory.get(), inArguments...));
    char* text = nullptr;
    // The text belongs to the BIO and has no terminating null, so it is copied by size before the
    // BIO is freed.
    const long size = BIO_get_mem_data(memory.get(), &text);
    return {text, static_cast<std::size_t>(size)};
}

} // namespace

struct CertificateAuthority::State {
    // Declaration order matters: the certificate needs mKey, and mFile needs mFolder.
    const Key mKey = MakeKey();
    const Certificate mCertificate =
        MakeCertificate("Loopback authority", mKey, nullptr, NID_basic_constraints, "critical,CA:TRUE");
    const TempDir mFolder;
    const std::filesystem::path mFile = mFolder.Path() / "ca.pem";
};

CertificateAuthority::CertificateAuthority() : mState(std::make_unique<State>()) {
    Check(X509_sign(mState->mCertificate.get(), mState->mKey.get(), EVP_sha256()));
    WriteFile(mState->mFile, ToPem(PEM_write_bio_X509, mState->mCertificate.get()));
}

CertificateAuthority::~CertificateAuthority() = default;

const CertificateAuthority& CertificateAuthority::Get() {
    static const CertificateAuthority sAuthority;
    return sAuthority;
}

const std::filesystem::path& CertificateAuthority::File() const {
    return mState->mFile;
}

CertificateAuthority::Credentials CertificateAuthority::Issue(const std::string& inNames) const {
    const Key key = MakeKey();
    const Certificate certificate =
        MakeCertificate("Loopback server", key, mState->mCertificate.get(), NID_subject_alt_name, inNames);
    // Signing comes last, since the signature covers every field set before it.
    Check(X509_sign(certificate.get(), mState->mKey.get(), EVP_sha256()));
    return {ToPem(PEM_write_bio_X509, certificate.get()),
            ToPem(PEM_write_bio_PrivateKey, key.get(), nullptr, nullptr, 0, nullptr, nullptr)};
}

} // namespace qeltest
