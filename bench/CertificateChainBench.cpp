// Verifying a server's chain (server certificate and intermediate, parsed
// from DER, up to a trusted root, host name included): ours beside OpenSSL's
// X509_verify_cert in the same run, for an RSA-2048 and an ECDSA P-256 chain.
// The chains are made with the openssl tool at start.
#include <benchmark/benchmark.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Network/CertificateChain.h"
#include "OsLayer/OsLayer.h"

typedef std::vector<u8> Bytes;

// Run by bash with the target folder as $1; the <( ) substitution needs bash, not plain sh. For
// each kind it signs root, intermediate and leaf in that order, since each certificate needs its
// issuer's key. OPENSSL_CONF is emptied so that the machine's own configuration adds nothing to
// the certificates. The leaf's DNS name, localhost, is the host both benchmarks ask for.
static const char* MakeChains = R"(set -e
cd "$1"
export OPENSSL_CONF=/dev/null
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' > ca.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n' > leaf.ext
for kind in rsa ec; do
  if [ $kind = rsa ]; then opt='-algorithm RSA -pkeyopt rsa_keygen_bits:2048'; else opt='-algorithm EC -pkeyopt ec_paramgen_curve:P-256'; fi
  for n in root int leaf; do openssl genpkey $opt -out $kind-$n.key 2>/dev/null; done
  openssl req -x509 -key $kind-root.key -subj "/CN=Bench $kind root" -days 365 -sha256 -extensions v3 \
    -config <(printf '[req]\ndistinguished_name=dn\n[dn]\n[v3]\n'; cat ca.ext) -out $kind-root.pem
  openssl req -new -key $kind-int.key -subj "/CN=Bench $kind intermediate" | openssl x509 -req -CA $kind-root.pem \
    -CAkey $kind-root.key -CAcreateserial -extfile ca.ext -days 365 -sha256 -out $kind-int.pem 2>/dev/null
  openssl req -new -key $kind-leaf.key -subj "/CN=localhost" | openssl x509 -req -CA $kind-int.pem \
    -CAkey $kind-int.key -CAcreateserial -extfile leaf.ext -days 365 -sha256 -out $kind-leaf.pem 2>/dev/null
  for n in root int leaf; do openssl x509 -in $kind-$n.pem -outform DER -out $kind-$n.der; done
done
)";

struct Chain {
  Bytes root, intermediate, leaf;
};

static Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  return Bytes(s.begin(), s.end());
}

// The first call makes both chains and keeps them for the rest of the run, whichever kind it asked
// for. Only the first letter of kind is looked at: "rsa" gives chains[0], anything not starting
// with r gives chains[1], which must stay in step with the order of kinds below.
static const Chain& chain(const char* kind) {
  static Chain chains[2];
  static bool made = false;
  if (!made) {
    char dir[] = "/tmp/sorvane-chain-bench-XXXXXX";
    if (!mkdtemp(dir)) abort();
    std::string script = std::string(dir) + "/make.sh";
    // The unnamed stream is closed at the end of this statement, so the script is whole on disk
    // before bash opens it.
    std::ofstream(script) << MakeChains;
    if (system(("bash " + script + " " + dir).c_str()) != 0) abort();
    const char* kinds[] = {"rsa", "ec"};
    for (int i = 0; i < 2; i++) {
      std::string base = std::string(dir) + "/" + kinds[i] + "-";
      chains[i] = {readFile(base + "root.der"), readFile(base + "int.der"), readFile(base + "leaf.der")};
    }
    // The certificates are in memory by now, so the folder is no longer needed.
    system((std::string("rm -rf ") + dir).c_str());
    made = true;
  }
  return chains[kind[0] == 'r' ? 0 : 1];
}

static void ours(benchmark::State& state, const char* kind) {
  const Chain& c = chain(kind);
  X509Certificate anchor;
  if (parseX509Certificate(&anchor, c.root.data(), (i64)c.root.size()) != X509Parsed) abort();
  // The time is read once, outside the loop, so that the clock call is not measured.
  i64 now = osMillisecondsSince1601Utc();
  for (auto _ : state) {
    X509Certificate sent[2];
    parseX509Certificate(&sent[0], c.leaf.data(), (i64)c.leaf.size());
    parseX509Certificate(&sent[1], c.intermediate.data(), (i64)c.intermediate.size());
    ChainVerification result;
    u32 failure = verifyCertificateChain(&result, sent, 2, &anchor, 1, makeString("localhost"), now);
    if (failure != ChainTrusted) state.SkipWithError("chain refused");
    benchmark::DoNotOptimize(result);
  }
}

// d2i_X509 moves the pointer it is given past the certificate, so it gets a local copy. The caller
// frees the result.
static X509* parse(const Bytes& der) {
  const unsigned char* p = der.data();
  return d2i_X509(nullptr, &p, (long)der.size());
}

static void openssl(benchmark::State& state, const char* kind) {
  const Chain& c = chain(kind);
  X509_STORE* store = X509_STORE_new();
  X509* root = parse(c.root);
  // The store takes its own reference, so root is still released separately at the end.
  X509_STORE_add_cert(store, root);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  for (auto _ : state) {
    X509* leaf = parse(c.leaf);
    X509* intermediate = parse(c.intermediate);
    // The stack only borrows the intermediate: sk_X509_free releases the stack alone, and the
    // certificate is freed on its own after it.
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, intermediate);
    X509_STORE_CTX_init(ctx, store, leaf, untrusted);
    // X509_STORE_CTX_init sets up the parameters afresh, so the host name has to be set after it
    // in every pass. Length 0 makes OpenSSL measure the string itself.
    X509_VERIFY_PARAM_set1_host(X509_STORE_CTX_get0_param(ctx), "localhost", 0);
    if (X509_verify_cert(ctx) != 1) state.SkipWithError("OpenSSL refused the chain");
    // The context still refers to the leaf and the stack, so it is cleaned up before they are
    // freed.
    X509_STORE_CTX_cleanup(ctx);
    sk_X509_free(untrusted);
    X509_free(intermediate);
    X509_free(leaf);
  }
  X509_STORE_CTX_free(ctx);
  X509_free(root);
  X509_STORE_free(store);
}

static void BM_ChainRsa2048_Ours(benchmark::State& s) { ours(s, "rsa"); }
static void BM_ChainRsa2048_OpenSSL(benchmark::State& s) { openssl(s, "rsa"); }
static void BM_ChainP256_Ours(benchmark::State& s) { ours(s, "ec"); }
static void BM_ChainP256_OpenSSL(benchmark::State& s) { openssl(s, "ec"); }
BENCHMARK(BM_ChainRsa2048_Ours);
BENCHMARK(BM_ChainRsa2048_OpenSSL);
BENCHMARK(BM_ChainP256_Ours);
BENCHMARK(BM_ChainP256_OpenSSL);
