#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::update
{

/** An Ed25519 public key (RFC 8032). */
using PublicKey = std::array<std::uint8_t, 32>;

/** An Ed25519 signature (RFC 8032). */
using SignatureBytes = std::array<std::uint8_t, 64>;

/** True when signature is publicKey's Ed25519 signature of the message. The only call into the signature library. */
bool signatureVerifies (const SignatureBytes& signature, const PublicKey& publicKey, const void* message,
                        std::size_t size) noexcept;

} // namespace orvane::update
