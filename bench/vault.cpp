// Sealing and opening next to raw libsodium XChaCha20-Poly1305 on the same
// sizes: the vault should cost little beyond the cipher itself.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include "core/vault.h"

namespace {

using tavo::Bytes;

// Times seal on a plaintext of state.range(0) bytes of 'x', with keys made once outside the loop;
// the byte rate counts plaintext bytes, as all four benchmarks do, so their rates compare.
void BM_Seal(benchmark::State& state) {
  const tavo::VaultKeys keys = tavo::fresh_keys();
  const Bytes plain(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(tavo::seal(keys, tavo::FieldKind::ClipText, plain));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Seals once before the loop, so only open_sealed is timed, and it opens under the same kind the
// value was sealed with.
void BM_Open(benchmark::State& state) {
  const tavo::VaultKeys keys = tavo::fresh_keys();
  const Bytes sealed = tavo::seal(keys, tavo::FieldKind::ClipText, Bytes(static_cast<std::size_t>(state.range(0)), 'x'));
  for (auto _ : state) benchmark::DoNotOptimize(tavo::open_sealed(keys, tavo::FieldKind::ClipText, sealed));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RawEncrypt(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init");
  unsigned char key[32], nonce[24];
  randombytes_buf(key, sizeof key);
  const Bytes plain(static_cast<std::size_t>(state.range(0)), 'x');
  // Room for the ciphertext plus the 16-byte Poly1305 tag.
  Bytes out(plain.size() + 16);
  // Passed as 14 bytes below: the characters of the literal without its closing NUL.
  const unsigned char ad[] = "tavo clip text";
  for (auto _ : state) {
    // A fresh nonce each round, so the key never encrypts twice under one nonce; drawing it is
    // part of the measured baseline.
    randombytes_buf(nonce, sizeof nonce);
    unsigned long long n = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &n, plain.data(), plain.size(), ad, 14, nullptr, nonce, key);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RawDecrypt(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init");
  unsigned char key[32], nonce[24];
  randombytes_buf(key, sizeof key);
  // The nonce stays fixed because the ciphertext is made once and only decryption repeats.
  randombytes_buf(nonce, sizeof nonce);
  const Bytes plain(static_cast<std::size_t>(state.range(0)), 'x');
  Bytes sealed(plain.size() + 16);
  const unsigned char ad[] = "tavo clip text";
  unsigned long long n = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(sealed.data(), &n, plain.data(), plain.size(), ad, 14, nullptr, nonce, key);
  Bytes out(plain.size());
  for (auto _ : state) {
    unsigned long long m = 0;
    // The output is plaintext-sized because decryption strips the tag; the result code is kept
    // from being optimized away.
    benchmark::DoNotOptimize(crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &m, nullptr, sealed.data(), sealed.size(), ad, 14, nonce, key));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Each vault benchmark runs at the same three sizes as its raw counterpart: 64 bytes, 1 KiB and 64
// KiB.
BENCHMARK(BM_Seal)->Arg(64)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_RawEncrypt)->Arg(64)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Open)->Arg(64)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_RawDecrypt)->Arg(64)->Arg(1024)->Arg(64 * 1024);
BENCHMARK_MAIN();
