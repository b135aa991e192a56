#include "update/Signature.h"

#include <sodium.h>

namespace orvane::update
{

bool signatureVerifies (const SignatureBytes& signature, const PublicKey& publicKey, const void* message,
                        std::size_t size) noexcept
{
    // Safe to call repeatedly and from any thread; a library that cannot start verifies nothing.
    if (sodium_init() < 0)
        return false;

    return crypto_sign_ed25519_verify_detached (signature.data(), static_cast<const unsigned char*> (message), size,
                                                publicKey.data()) == 0;
}

} // namespace orvane::update
