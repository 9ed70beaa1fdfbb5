#include <qelcore/utility/SHA256.h>

// The direct functions need no provider, read no configuration file and still work after OpenSSL's clean-up at exit,
// none of which holds for the EVP functions that succeed them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace qelcore::utility {

SHA256Digest GetHashResult(const SHA256HashState& inState) {
    SHA256_CTX context;
    SHA256Digest digest;
    SHA256_Init(&context);
    SHA256_Update(&context, inState.mBytes.data(), inState.mBytes.size());
    SHA256_Final(digest.data(), &context);
    return digest;
}

} // namespace qelcore::utility
