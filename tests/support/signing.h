// Keys for tests of signed metadata: a fresh pair per test, trusted by the sandbox's
// installation or handed to fwserver.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/program_context.h"
#include "common/signature.h"

namespace quelta::test {

class Sandbox;

// trusted.keys of the sandbox's install folder holding the pairs' public keys, in order.
void Trusted_Keys_Write(const Sandbox& box, const std::vector<Key_Pair>& pairs);
// The pair's secret key as fwserver --sign-key reads it (owner-only); returns its path.
std::string Sign_Key_Write(const Sandbox& box, const Key_Pair& pair, const std::string& name = "secret.key");
// The public key's text as public.key holds it.
std::string Public_Key_Text(const Key_Pair& pair);
// release.keys of the sandbox's install folder holding the pairs' public keys, in order.
void Release_Keys_Write(const Sandbox& box, const std::vector<Key_Pair>& pairs);
// The SHA-256 of bytes in lower-case hex.
std::string Sha256_Hex(const std::string& bytes);
// Signs a model's section of the catalogue norrid.ini with the release pair (its relsig), as
// the maker's signature arrives with a record.
void Section_Sign(const Program_Context& ctx, const std::string& section, const Key_Pair& pair);

// A seal's freshness: signed now, holding for a week, at this version.
Freshness Fresh_Now(uint64_t version = 1);

}  // namespace quelta::test
