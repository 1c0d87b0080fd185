// Our kernel against the GOST 28147-89 of other libraries, in one run on
// one machine: MB/s per mode and the ratio of ours to each peer.  1 MiB
// buffers and 512-byte calls; the peers' counter modes stand in for gamma
// where they lack the standard's own.
//
// Run: cmake --build build --target bench-peers
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/stream_cipher.h>
#include <crypto++/gost.h>
#include <crypto++/modes.h>
#include <gcrypt.h>
#include <openssl/engine.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel_test_util.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Shared by all contenders for keying; ours takes only the key, and starts from a fixed state
// instead of the iv.
std::vector<std::uint8_t> key(32, 0x42), iv(8, 0x17);

// One contender: a call over a buffer of size bytes, owning whatever state
// it needs.
struct Probe {
    // Bytes per call. It has to be a multiple of 8, since some probes divide it by 8 to get a
    // block count.
    std::size_t size;
    std::function<void(std::uint8_t*, std::size_t)> run;
};

// MB/s of one burst of about `seconds`.
double Burst(const Probe& probe, std::vector<std::uint8_t>& buf, double seconds) {
    // The clock is read once per 16 calls, so that its cost hardly weighs on short ones: 8192
    // bytes pass between readings for a 512-byte probe. A burst makes at least 16 calls and may
    // overrun the requested time by part of a batch. The result counts a megabyte as 10^6 bytes.
    std::size_t bytes = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < 16; ++i) probe.run(buf.data(), probe.size);
        bytes += 16 * probe.size;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return double(bytes) / elapsed / 1e6;
}

// The contenders of one mode take turns, burst after burst, and each keeps
// its best: on a shared machine a slow spell then hits them all alike
// instead of whichever happened to run during it.
std::vector<double> Race(const std::vector<Probe>& probes) {
    // Each probe gets six bursts of at least 0.1 s, so a mode with six probes takes about 3.6 s.
    constexpr int kTurns = 6;
    constexpr double kSeconds = 0.1;
    std::vector<std::vector<std::uint8_t>> bufs;
    for (auto& p : probes) {
        // Every probe has a buffer of its own size, which it keeps transforming in place
        // throughout the race. The first call is untimed, so that first-use costs stay out of the
        // bursts.
        bufs.emplace_back(p.size, 0x5A);
        p.run(bufs.back().data(), p.size);  // warm up
    }
    std::vector<double> best(probes.size(), 0);
    for (int t = 0; t < kTurns; ++t)
        for (std::size_t i = 0; i < probes.size(); ++i)
            best[i] = std::max(best[i], Burst(probes[i], bufs[i], kSeconds));
    // Rates come back in the order of the probes; the caller relies on that to match them to
    // names.
    return best;
}

// Table, schedule and running state for one contender of ours. The constructor fills the table,
// from a standard 4-bit set or with arbitrary bytes, and then expands the shared key.
struct Ours {
    std::vector<std::uint8_t> table = std::vector<std::uint8_t>(1024);
    blockcore::Word schedule[32];
    blockcore::Word state[2] = {1, 2};

    explicit Ours(bool nibbles) {
        if (nibbles) {
            // id-Gost28147-89-CryptoPro-A-ParamSet
            static const char* hex =
                "09060302080b01070a040e0f0c000d0503070e09080a0f000502060c0b040d010e0406020b030d080c0f050a"
                "000701090e070a0c0d01030900020b040f0805060b050109080d0f000e0402030c070a06030a0d0c0102000b"
                "07050904080f0e06010d0209070a0600080c04050f030b0e0b0a0f05000c0e080602030901070d04";
            std::uint8_t compact[128];
            // Two hex digits make one entry: i = 5 reads the characters at offsets 10 and 11.
            for (int i = 0; i < 128; ++i) compact[i] = std::uint8_t(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
            blockcore::ExpCht(compact, table.data());
        } else {
            // A fixed seed gives the same byte table on every run; the byte taken is bits 16 to 23
            // of each step.
            std::uint32_t x = 7;
            for (auto& b : table) b = std::uint8_t((x = x * 1103515245 + 12345) >> 16);
        }
        blockcore::Word k[8];
        // Copied as bytes because key words are little-endian in memory on every host.
        std::memcpy(k, key.data(), 32);
        // Mask 8 has only bit 3 set, so passes 0 to 2 run K0..K7 and pass 3 runs K7..K0. The first
        // 16 words are also the MAC key sequence, so the same schedule serves imito.
        blockcore::ExpandKey(k, schedule, 8, 4, 8);
    }
};

// Returns a keyed context that the caller must free, or null when the engine does not offer the
// cipher.
EVP_CIPHER_CTX* OpensslCipher(ENGINE* e, const char* name, bool encrypt) {
    const EVP_CIPHER* c = ENGINE_get_cipher(e, OBJ_sn2nid(name));
    if (!c) return nullptr;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, c, e, key.data(), iv.data(), encrypt);
    return ctx;
}

}  // namespace

int main() {
    // libgcrypt wants this call first, as it initializes the library; secure memory has to be
    // turned off before initialization is declared finished.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ENGINE_load_builtin_engines();
    // The engine is optional: with a null gost the OpenSSL probes come back as none and the other
    // peers still race.
    ENGINE* gost = ENGINE_by_id("gost");
    if (gost) ENGINE_init(gost);

    struct Row {
        std::string mode;
        double oursNibble512, oursNibble, oursByte;
        std::map<std::string, double> peers;
    };
    std::vector<Row> rows;
    const std::size_t big = 1 << 20;
    // A probe of a peer that may be missing here: size 0, left out.
    const Probe none{0, {}};

    // The mode must be the name of an entry in kRoutines, because the search result is
    // dereferenced at once.
    auto ours = [&](const char* mode, bool nibbles, std::size_t size) {
        auto o = std::make_shared<Ours>(nibbles);
        const auto& r = *std::find_if(std::begin(testutil::kRoutines), std::end(testutil::kRoutines),
                                      [&](const testutil::Routine& x) { return std::strcmp(x.name, mode) == 0; });
        // The lambda shares ownership of its Ours, so copies of the probe work on one state, which
        // carries on from call to call. The byte count becomes a block count here.
        return Probe{size, [o, &r](std::uint8_t* p, std::size_t n) {
                         r.call(o->schedule, o->state, o->table.data(), p, blockcore::Word(n / 8), r.rounds, {});
                     }};
    };

    // gcrypt, by its mode.
    auto gcrypt = [&](int mode, bool encrypt) {
        gcry_cipher_hd_t h;
        gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, mode, 0);
        gcry_cipher_setkey(h, key.data(), 32);
        // Counter mode takes its start value through setctr, feedback mode through setiv, and ECB
        // has none.
        if (mode == GCRY_CIPHER_MODE_CTR) gcry_cipher_setctr(h, iv.data(), 8);
        else if (mode != GCRY_CIPHER_MODE_ECB) gcry_cipher_setiv(h, iv.data(), 8);
        // std::function needs a copyable callable, so the handle sits in a shared_ptr that closes
        // it with the last copy. The other peers are held the same way.
        auto owned = std::shared_ptr<gcry_cipher_handle>(h, gcry_cipher_close);
        return Probe{big, [owned, encrypt](std::uint8_t* p, std::size_t n) {
                         // A null input of length 0 tells libgcrypt to work in place on the output
                         // buffer.
                         if (encrypt) gcry_cipher_encrypt(owned.get(), p, n, nullptr, 0);
                         else gcry_cipher_decrypt(owned.get(), p, n, nullptr, 0);
                     }};
    };
    auto gcryptMac = [&] {
        gcry_mac_hd_t h;
        gcry_mac_open(&h, GCRY_MAC_GOST28147_IMIT, 0, nullptr);
        gcry_mac_setkey(h, key.data(), 32);
        auto owned = std::shared_ptr<gcry_mac_handle>(h, gcry_mac_close);
        // Only the folding of data is timed; the MAC is never read out, and each call continues
        // the same one.
        return Probe{big, [owned](std::uint8_t* p, std::size_t n) { gcry_mac_write(owned.get(), p, n); }};
    };
    auto openssl = [&](const char* name, bool encrypt) -> Probe {
        if (!gost) return none;
        EVP_CIPHER_CTX* ctx = OpensslCipher(gost, name, encrypt);
        if (!ctx) return none;
        auto owned = std::shared_ptr<EVP_CIPHER_CTX>(ctx, EVP_CIPHER_CTX_free);
        return Probe{big, [owned](std::uint8_t* p, std::size_t n) {
                         int out;
                         // Input and output are the same buffer. The length parameter is an int,
                         // which 1 MiB fits easily.
                         EVP_CipherUpdate(owned.get(), p, &out, p, int(n));
                     }};
    };
    auto opensslMac = [&]() -> Probe {
        if (!gost) return none;
        // Finding the digest does not prove it can be used, so a trial follows: initialize, set
        // the key, fold in 8 zero bytes. If any step fails, the peer is left out rather than timed
        // on calls that do nothing.
        const EVP_MD* md = ENGINE_get_digest(gost, OBJ_sn2nid("gost-mac"));
        if (!md) return none;
        auto owned = std::shared_ptr<EVP_MD_CTX>(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::uint8_t probe[8] = {};
        // EVP_MD_CTRL_ALG_CTRL + 3 is the engine's set-key control.
        if (EVP_DigestInit_ex(owned.get(), md, gost) != 1 ||
            EVP_MD_CTX_ctrl(owned.get(), EVP_MD_CTRL_ALG_CTRL + 3, 32, key.data()) <= 0 ||
            EVP_DigestUpdate(owned.get(), probe, sizeof probe) != 1)
            return none;  // not usable in this build of the engine
        return Probe{big, [owned](std::uint8_t* p, std::size_t n) { EVP_DigestUpdate(owned.get(), p, n); }};
    };
    auto cryptopp = [&](const char* mode, bool encrypt) {
        using namespace CryptoPP;
        std::shared_ptr<StreamTransformation> t;
        // The encrypt flag matters only for CFB: ECB is timed encrypting, and counter mode is the
        // same operation both ways.
        if (!std::strcmp(mode, "ecb")) t = std::make_shared<ECB_Mode<GOST>::Encryption>(key.data(), 32);
        else if (!std::strcmp(mode, "ctr")) t = std::make_shared<CTR_Mode<GOST>::Encryption>(key.data(), 32, iv.data());
        else if (encrypt) t = std::make_shared<CFB_Mode<GOST>::Encryption>(key.data(), 32, iv.data());
        else t = std::make_shared<CFB_Mode<GOST>::Decryption>(key.data(), 32, iv.data());
        return Probe{big, [t](std::uint8_t* p, std::size_t n) { t->ProcessData(p, p, n); }};
    };
    auto botan = [&](const char* name, bool encrypt, bool stream) {
        // Three kinds of object cover the modes: a stream cipher for the counter mode, the bare
        // block cipher for simple replacement, and a cipher mode for feedback. Only the last one
        // looks at encrypt.
        if (stream) {
            std::shared_ptr<Botan::StreamCipher> c = Botan::StreamCipher::create_or_throw(name);
            c->set_key(key.data(), 32);
            c->set_iv(iv.data(), 8);
            return Probe{big, [c](std::uint8_t* p, std::size_t n) { c->cipher1(p, n); }};
        }
        if (!std::strcmp(name, "GOST-28147-89")) {
            std::shared_ptr<Botan::BlockCipher> c = Botan::BlockCipher::create_or_throw(name);
            c->set_key(key.data(), 32);
            // encrypt_n counts blocks, hence the division by 8.
            return Probe{big, [c](std::uint8_t* p, std::size_t n) { c->encrypt_n(p, p, n / 8); }};
        }
        std::shared_ptr<Botan::Cipher_Mode> c =
            Botan::Cipher_Mode::create_or_throw(name, encrypt ? Botan::ENCRYPTION : Botan::DECRYPTION);
        c->set_key(key.data(), 32);
        c->start(iv.data(), 8);
        return Probe{big, [c](std::uint8_t* p, std::size_t n) { c->process(p, n); }};
    };

    // Ours three ways and the peers, racing in one set of turns.
    auto race = [&](const char* mode, const std::vector<std::pair<std::string, Probe>>& peers) {
        // The order is fixed: rate[0] is 4-bit at 512 bytes, rate[1] is 4-bit at 1 MiB and rate[2]
        // is the byte table at 1 MiB.
        std::vector<Probe> probes = {ours(mode, true, 512), ours(mode, true, big), ours(mode, false, big)};
        for (auto& [name, probe] : peers)
            if (probe.size) probes.push_back(probe);
        const auto rate = Race(probes);
        Row r{mode, rate[0], rate[1], rate[2], {}};
        // Peers' rates start after our three. The loop skips the same empty probes as the one that
        // filled the list, or the rates would land under the wrong names.
        std::size_t i = 3;
        for (auto& [name, probe] : peers)
            if (probe.size) r.peers[name] = rate[i++];
        rows.push_back(r);
    };
    race("simple", {{"gcrypt", gcrypt(GCRY_CIPHER_MODE_ECB, true)},
                    {"cryptopp", cryptopp("ecb", true)},
                    {"botan", botan("GOST-28147-89", true, false)}});
    race("gamma", {{"openssl-gost", openssl("gost89-cnt", true)},
                   {"gcrypt", gcrypt(GCRY_CIPHER_MODE_CTR, true)},
                   {"cryptopp", cryptopp("ctr", true)},
                   {"botan", botan("CTR-BE(GOST-28147-89)", true, true)}});
    race("gammaLE", {{"openssl-gost", openssl("gost89", true)},
                     {"gcrypt", gcrypt(GCRY_CIPHER_MODE_CFB, true)},
                     {"cryptopp", cryptopp("cfb", true)},
                     {"botan", botan("GOST-28147-89/CFB", true, false)}});
    race("gammaLD", {{"openssl-gost", openssl("gost89", false)},
                     {"gcrypt", gcrypt(GCRY_CIPHER_MODE_CFB, false)},
                     {"cryptopp", cryptopp("cfb", false)},
                     {"botan", botan("GOST-28147-89/CFB", false, false)}});
    race("imito", {{"openssl-gost", opensslMac()}, {"gcrypt", gcryptMac()}});

    std::printf("%-8s %11s %11s %11s", "mode", "ours 512B", "ours 4-bit", "ours bytes");
    // These have to match the keys given to race; a peer under another name would be timed but not
    // printed.
    const char* names[] = {"openssl-gost", "gcrypt", "cryptopp", "botan"};
    for (auto n : names) std::printf(" %13s", n);
    std::printf("  %s\n", "4-bit/best peer, bytes/best peer, 512B/1MiB");
    for (auto& x : rows) {
        std::printf("%-8s %11.1f %11.1f %11.1f", x.mode.c_str(), x.oursNibble512, x.oursNibble, x.oursByte);
        double best = 0;
        for (auto n : names) {
            auto it = x.peers.find(n);
            // A peer that did not run in this mode shows a dash and does not count towards the
            // best.
            if (it == x.peers.end() || it->second <= 0) {
                std::printf(" %13s", "-");
                continue;
            }
            std::printf(" %13.1f", it->second);
            if (it->second > best) best = it->second;
        }
        // The ratios set our 1 MiB rates against the fastest peer: 900 against 300 prints 3.00x.
        // The percentage is what 512-byte calls keep of the 1 MiB rate with the 4-bit table, so
        // 720 of 900 prints 80%.
        std::printf("  %.2fx, %.2fx, %.0f%%\n", x.oursNibble / best, x.oursByte / best, 100 * x.oursNibble512 / x.oursNibble);
    }
    std::printf("(MB/s per core, 1 MiB buffers unless noted; ours 4-bit: CryptoPro-A table, bytes: an arbitrary 1024-byte table)\n");
    return 0;
}
