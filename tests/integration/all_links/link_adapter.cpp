/*
 * Puts each simulated device behind the LinkAdapter calls, so one suite can drive a TCP radio, two
 * kinds of PCIe card and a USB unit alike. A test picks an adapter by name through make_adapter,
 * calls stand_up, opens the library on open_string, then compares received samples with sample()
 * and sent ones with transmitted(). Raw transmit bytes from the radio and the hugepage card go
 * through walk_packets, while the other two models hand over packets already parsed. Each adapter
 * owns a platform scope that must exist before its device and outlive it, so stand_up drops the
 * device first and the scope after it.
 */
#include "link_adapter.h"

#include <dirent.h>

#include <chrono>
#include <functional>
#include <thread>
#include <type_traits>

#include "sim/core/sim_platform.h"
#include "sim/links/hugepage/hugepage_card.h"
#include "sim/links/sfp/sfp_radio.h"
#include "sim/links/usb/fx3_model.h"
#include "sim/links/xdma/xdma_card.h"
#include "support/card_rig.h"

namespace all_links {
namespace {

using namespace std::chrono_literals;

// The first 32-bit word of a packet header. The hugepage adapter writes it into receive slots;
// transmitted packets are checked against it.
constexpr uint32_t kHead = 0xDEADBEEF;

// Built byte by byte, so the result depends neither on the host's byte order nor on alignment:
// bytes 34 12 give 0x1234. The wider readers below are composed from this one.
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) { return uint32_t{le16(p)} | uint32_t{le16(p + 2)} << 16; }
uint64_t le64(const uint8_t *p) { return uint64_t{le32(p)} | uint64_t{le32(p + 4)} << 32; }

void append_iq(std::vector<int16_t> &to, const uint8_t *payload, uint32_t nsamples) {
    for (uint32_t k = 0; k < 2 * nsamples; ++k) to.push_back(static_cast<int16_t>(le16(payload + 2 * k)));
}

// ---- SFP: a real TCP server on a loopback address of 127.0.10.x ----

class SfpAdapter : public LinkAdapter {
public:
    void stand_up() override {
        radio_.reset();
        platform_.reset();
        platform_ = std::make_unique<sim::PlatformScope>();
        sim::SfpRadio::Options options;
        options.channels = 4;
        options.record_tx_bytes = true;
        // Tests of this suite run side by side: each takes its own address, derived from its name.
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together differ for every test, parameter included, so parallel
        // tests start their search at different places. Two names can still hash alike, which the
        // loop below settles by moving on.
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();
        const unsigned first = static_cast<unsigned>(std::hash<std::string>{}(name) % 254);
        std::string error;
        for (unsigned i = 0; i < 254; ++i) {
            // The last octet stays within 1 to 254 and each value is tried once: with first = 253,
            // i = 0 gives 254 and i = 1 wraps to 1.
            address_ = "127.0.10." + std::to_string(1 + (first + i) % 254);
            radio_ = std::make_unique<sim::SfpRadio>(address_, options);
            if (radio_->start(&error)) return;
        }
        // Reached only when no address could be started; the message carries the error of the last
        // attempt.
        radio_.reset();
        ADD_FAILURE() << "no free loopback address in 127.0.10.x: " << error;
    }
    std::string open_string(const std::string &options) const override { return "sfp:" + address_ + options; }
    uint16_t expected_nchips() const override { return 2; }  // 4 channels
    const char *no_float_reason() const override {
        return "the SFP link has no float format: its open string has no format key and its samples are always int16";
    }
    void sample(unsigned channel, uint64_t timestamp, int16_t iq[2]) const override {
        sim::SfpRadio::sample_at(channel, timestamp, iq);
    }
    SeenTransmit transmitted(uint32_t mask, uint32_t n) override {
        SeenTransmit seen;
        // The bytes travel on a socket: wait until every channel's samples are in.
        const auto until = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            // Every pass walks the whole byte stream from its start. A packet still half arrived
            // is reported as partial in one pass, and that error goes away with the reset once the
            // rest is in.
            seen = {};
            walk_packets(radio_->tx_bytes(), seen);
            bool all = true;
            // Two elements per sample, so n = 3000 waits for 6000 on each channel of the mask.
            // Channels outside the mask are not waited for.
            for (unsigned c = 0; c < 16; ++c)
                if ((mask >> c & 1u) && seen.samples[c].size() < 2 * size_t{n}) all = false;
            // On a timeout the incomplete result is returned as it is, so the test's comparison
            // fails instead of the run hanging.
            if (all || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(5ms);
        }
        // Added after the loop, because each pass replaces seen and would drop them.
        for (const auto &e : radio_->tx_errors()) seen.errors.push_back(e);
        return seen;
    }
    void note_resources() override { fds_ = open_fds(); }
    ::testing::AssertionResult released() override {
        // Disconnection reaches the radio some time after the library closes its sockets, so each
        // port is waited for before descriptors are counted.
        for (auto port : {sim::SfpRadio::kCommand, sim::SfpRadio::kSamplesFromHost, sim::SfpRadio::kSamplesToHost})
            if (!radio_->wait_disconnected(port, 5s))
                return ::testing::AssertionFailure() << "port " << port << " still connected";
        const size_t now = open_fds();
        if (now != fds_) return ::testing::AssertionFailure() << now << " descriptors open, " << fds_ << " before";
        return ::testing::AssertionSuccess();
    }

private:
    // Counts directory entries, including "." and ".." and the descriptor opendir itself uses.
    // These extras are the same in every count, so only the difference between two counts has a
    // meaning.
    static size_t open_fds() {
        size_t n = 0;
        DIR *d = opendir("/proc/self/fd");
        if (d == nullptr) return 0;
        while (readdir(d) != nullptr) ++n;
        closedir(d);
        return n;
    }

    // Members are destroyed in reverse order, so the radio goes before the platform scope, as in
    // stand_up.
    std::unique_ptr<sim::PlatformScope> platform_;
    std::unique_ptr<sim::SfpRadio> radio_;
    std::string address_;
    size_t fds_ = 0;
};

// ---- PCIe: a card on the simulated platform ----

// The board a PCIe adapter's card carries, if any; the open finds it in service (the HVL3900
// running as a full start left it, so the open takes the warm path).
enum class OnBoard { kNone, kQ730, kHvl3900 };

// A PCIe card on the simulated platform, with its board or on its own.
template <class Card>
class PlatformCardAdapter : public LinkAdapter {
public:
    explicit PlatformCardAdapter(OnBoard on) : on_(on) {}
    // The card is built on a reference to the platform inside scope_, so any old card or rig must
    // go before the old scope. The new scope is created only after the old one has ended.
    void stand_up() override {
        plain_.reset();
        rig_.reset();
        scope_.reset();
        scope_ = std::make_unique<sim::PlatformScope>();
        constexpr bool xdma = std::is_same_v<Card, sim::xdma::XdmaCard>;
        constexpr auto link = xdma ? tamlo::test::CardLink::kXdma : tamlo::test::CardLink::kHugepage;
        if (on_ == OnBoard::kQ730) rig_ = std::make_unique<tamlo::test::Q730CardRig>(**scope_, link);
        if (on_ == OnBoard::kHvl3900) rig_ = std::make_unique<tamlo::test::Hvl3900CardRig>(**scope_, link);
        using Config = std::conditional_t<xdma, sim::xdma::CardConfig, sim::hugepage::CardConfig>;
        // Without a board no rig was made above, and a bare card with its default configuration
        // takes its place. Exactly one of rig_ and plain_ is set after this.
        if (rig_ == nullptr) plain_ = std::make_unique<Card>(**scope_, Config{});
        // Must be decided at compile time: the rig's two card members have different types, and
        // only one of them converts to Card *.
        if constexpr (xdma)
            card_ = rig_ != nullptr ? rig_->xdma.get() : plain_.get();
        else
            card_ = rig_ != nullptr ? rig_->hugepage.get() : plain_.get();
    }
    // Only the Q730 may read back a slightly different LO; zero makes the test demand an exact
    // match.
    uint64_t lo_tolerance_hz() const override { return on_ == OnBoard::kQ730 ? 10 : 0; }
    bool lo_shared_by_chips() const override { return on_ == OnBoard::kHvl3900; }
    void note_resources() override { fds_ = (*scope_)->open_descriptors(); }
    // Descriptors back where they were and no mapping left alive.
    ::testing::AssertionResult released() override {
        // Descriptors are compared with the noted count, but mappings with zero, so note_resources
        // has to be called while no device is open.
        const size_t fds = (*scope_)->open_descriptors();
        if (fds != fds_ || card_->live_mappings() != 0)
            return ::testing::AssertionFailure() << fds << " descriptors open (" << fds_ << " before), "
                                                 << card_->live_mappings() << " mappings live";
        return ::testing::AssertionSuccess();
    }

protected:
    // What the card and its board found wrong.
    void add_faults(SeenTransmit &seen) const {
        for (const auto &f : card_->faults()) seen.errors.push_back(f);
        if (rig_ != nullptr)
            for (const auto &f : rig_->faults) seen.errors.push_back(f);
    }

    const OnBoard on_;
    // Not owned: points into rig_ or plain_ and is renewed by each stand_up.
    Card *card_ = nullptr;

private:
    // Declared ahead of the rig and the card so that it is destroyed after them.
    std::unique_ptr<sim::PlatformScope> scope_;
    std::unique_ptr<tamlo::test::CardRigBase> rig_;  // the card with its board
    std::unique_ptr<Card> plain_;                    // or a card without one
    size_t fds_ = 0;
};

// Reads parsed packets and samples straight from the card model. Transmits are taken as complete
// when the write call returns, so the mask and count given to transmitted() are not used.
class XdmaAdapter : public PlatformCardAdapter<sim::xdma::XdmaCard> {
public:
    explicit XdmaAdapter(OnBoard on = OnBoard::kNone) : PlatformCardAdapter(on) {}
    std::string open_string(const std::string &options) const override { return "pciex:0" + options; }
    // 4 channels on one sub-device; the Q730 board has one pair.
    uint16_t expected_nchips() const override { return on_ == OnBoard::kQ730 ? 1 : 2; }
    void sample(unsigned channel, uint64_t timestamp, int16_t iq[2]) const override {
        // The model's signal is a function of the sample index, counted from the first timestamp
        // it sends. An earlier timestamp would wrap around, as the subtraction is unsigned.
        const uint64_t k = timestamp - sim::xdma::kFirstTimestamp;
        iq[0] = sim::xdma::sample_i(channel, k);
        iq[1] = sim::xdma::sample_q(channel, k);
    }
    SeenTransmit transmitted(uint32_t, uint32_t) override {
        SeenTransmit seen;
        // Results are gathered engine after engine, so packets are in order within an engine but
        // not by arrival across engines.
        for (int engine = 0; engine < card_->config().engines; ++engine) {
            for (const auto &p : card_->tx_packets(engine)) {
                seen.packets.push_back({p.port, p.nsamples, p.last_fragment, p.timestamp});
                if (p.head != kHead) seen.errors.push_back("bad head");
            }
            for (unsigned c = 0; c < 16; ++c) {
                const auto s = card_->tx_samples(c, engine);
                seen.samples[c].insert(seen.samples[c].end(), s.begin(), s.end());
            }
        }
        add_faults(seen);
        return seen;
    }
};

// ---- USB 3: a running FX3 on the libusb stand-in's bus ----

class Usb3Adapter : public LinkAdapter {
public:
    void stand_up() override {
        bus_.reset();
        platform_.reset();
        platform_ = std::make_unique<sim::PlatformScope>();
        bus_ = std::make_unique<sim::usb::UsbBusScope>();
        // The bus owns the unit; this pointer holds until the next stand_up resets the bus.
        unit_ = &(*bus_)->add(sim::usb::Mode::running);
    }
    std::string open_string(const std::string &options) const override { return "usb3:0" + options; }
    uint16_t expected_nchips() const override { return 1; }  // the link reports one channel pair
    void sample(unsigned channel, uint64_t timestamp, int16_t iq[2]) const override {
        const auto [i, q] = sim::usb::Fx3Device::rx_sample(channel, timestamp - unit_->rx_start_timestamp);
        iq[0] = i;
        iq[1] = q;
    }
    SeenTransmit transmitted(uint32_t, uint32_t) override {
        SeenTransmit seen;
        for (const auto &p : unit_->tx_packets()) {
            seen.packets.push_back({p.port, p.nsamples, p.last_fragment, p.timestamp});
            // The sample count comes from the payload's own length at four bytes per sample, not
            // from the header's count.
            append_iq(seen.samples[p.port], p.payload.data(), static_cast<uint32_t>(p.payload.size() / 4));
        }
        if (unit_->tx_errors() != 0) seen.errors.push_back(std::to_string(unit_->tx_errors()) + " transmit errors");
        return seen;
    }
    // Nothing to note, because released() expects the bus counters to be at zero rather than at an
    // earlier level.
    void note_resources() override {}
    ::testing::AssertionResult released() override {
        const sim::usb::UsbBus &b = **bus_;
        if (b.contexts != 0 || b.device_refs != 0 || b.open_handles != 0 || b.claimed != 0 ||
            b.list_allocations != 0 || b.config_descriptors != 0 || unit_->claimed_by != nullptr)
            return ::testing::AssertionFailure()
                   << "contexts " << b.contexts << ", device refs " << b.device_refs << ", handles " << b.open_handles
                   << ", claimed " << b.claimed << ", lists " << b.list_allocations << ", configs "
                   << b.config_descriptors;
        return ::testing::AssertionSuccess();
    }

private:
    std::unique_ptr<sim::PlatformScope> platform_;
    std::unique_ptr<sim::usb::UsbBusScope> bus_;
    sim::usb::Fx3Device *unit_ = nullptr;
};

// ---- PCIe hugepage rings: a card that plays out the receive slots it is given ----

class HugepageAdapter : public PlatformCardAdapter<sim::hugepage::HugepageCard> {
public:
    explicit HugepageAdapter(OnBoard on = OnBoard::kNone) : PlatformCardAdapter(on) {}
    void stand_up() override {
        PlatformCardAdapter::stand_up();
        // Starting over makes a second device send the same signal, which the float test needs to
        // compare its two receives.
        next_timestamp_ = kFirstTimestamp;
    }
    std::string open_string(const std::string &options) const override { return "pcies:0" + options; }
    // 4 channels on the one sub-device; the Q730 board and the HVL3900 board's two-channel
    // profile have one pair.
    uint16_t expected_nchips() const override { return on_ != OnBoard::kNone ? 1 : 2; }
    // One slot per frame, holding one packet per channel of the mask.
    void before_receive(uint32_t mask, uint32_t n) override {
        // Only whole frames are queued: n = 2048 makes two slots, and a remainder below kFrame
        // would queue nothing. The timestamp carries over between calls, so a first receive from
        // 777000 is followed by one from 779048.
        for (uint32_t f = 0; f < n / kFrame; ++f, next_timestamp_ += kFrame) {
            std::vector<uint8_t> slot;
            for (unsigned c = 0; c < 16; ++c) {
                if (!(mask >> c & 1u)) continue;
                const size_t at = slot.size();
                // Each packet takes 64 + 4096 = 4160 bytes; mask 0x5 gives packets at 0 and 4160.
                // The frame length is a multiple of 16, so no padding is needed. Growing the
                // vector can move its storage, so p is taken only afterwards. Header bytes not
                // written below stay zero.
                slot.resize(at + 64 + size_t{kFrame} * 4, 0);
                uint8_t *p = slot.data() + at;
                put(p, kHead, 4);
                put(p + 4, kFrame, 2);
                // The channel number itself, not its position in the mask: mask 0x5 gives ports 0
                // and 2.
                p[6] = static_cast<uint8_t>(c);
                put(p + 8, next_timestamp_, 8);
                for (uint32_t k = 0; k < kFrame; ++k) {
                    int16_t iq[2];
                    sample(c, next_timestamp_ + k, iq);
                    put(p + 64 + 4 * k, static_cast<uint16_t>(iq[0]), 2);
                    put(p + 66 + 4 * k, static_cast<uint16_t>(iq[1]), 2);
                }
            }
            card_->queue_rx_slot(std::move(slot));
        }
    }
    void sample(unsigned channel, uint64_t timestamp, int16_t iq[2]) const override {
        // Truncation to 16 bits is intended: channel 0 at 777000 gives I = -488 and Q = -18377.
        // Each step in time and each channel shifts the values, so a lost sample or swapped
        // channel shows up.
        iq[0] = static_cast<int16_t>(timestamp * 7 + channel * 5000);
        iq[1] = static_cast<int16_t>(~(timestamp * 5 + channel * 3000));
    }
    SeenTransmit transmitted(uint32_t, uint32_t) override {
        SeenTransmit seen;
        // Each slot is walked on its own, so a malformed packet ends the walk of that slot but not
        // of the ones after it.
        for (const auto &s : card_->tx_slots()) walk_packets(s.bytes, seen);
        add_faults(seen);
        return seen;
    }

private:
    static constexpr uint64_t kFirstTimestamp = 777'000;
    // Writes the lowest byte first, matching the le readers above: 1024 in two bytes becomes 00
    // 04.
    static void put(uint8_t *p, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }

    uint64_t next_timestamp_ = kFirstTimestamp;
};

}  // namespace

// Stops at the first malformed packet, because the start of the next one can't be found without a
// valid length. Packets read before it stay in the result.
void walk_packets(const std::vector<uint8_t> &bytes, SeenTransmit &into) {
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 64) {
            into.errors.push_back("a partial header at byte " + std::to_string(at));
            return;
        }
        const uint8_t *h = bytes.data() + at;
        if (le32(h) != kHead) {
            into.errors.push_back("bad head at byte " + std::to_string(at));
            return;
        }
        const uint32_t nsamples = le16(h + 4);
        // Rounds up to 16 samples of four bytes: 17 samples occupy 32, or 128 bytes, and 0 samples
        // occupy none.
        const size_t padded = (size_t{nsamples} + 15) / 16 * 16 * 4;
        // The header check above guarantees at least 64 bytes left, so this subtraction can't
        // wrap.
        if (bytes.size() - at - 64 < padded) {
            into.errors.push_back("a partial payload at byte " + std::to_string(at));
            return;
        }
        into.packets.push_back({h[6], nsamples, h[7], le64(h + 8)});
        // Takes only the real samples; the step below also skips the padding.
        append_iq(into.samples[h[6]], h + 64, nsamples);
        at += 64 + padded;
    }
}

// An unknown name gives nullptr, which the fixture's start() asserts on. The names with a board
// use the same adapters and open strings as the plain PCIe ones; only the simulated card differs.
std::unique_ptr<LinkAdapter> make_adapter(const std::string &link) {
    if (link == "sfp") return std::make_unique<SfpAdapter>();
    if (link == "pciex") return std::make_unique<XdmaAdapter>();
    if (link == "usb3") return std::make_unique<Usb3Adapter>();
    if (link == "pcies") return std::make_unique<HugepageAdapter>();
    if (link == "pciex730") return std::make_unique<XdmaAdapter>(OnBoard::kQ730);
    if (link == "pcies730") return std::make_unique<HugepageAdapter>(OnBoard::kQ730);
    if (link == "pciex3900") return std::make_unique<XdmaAdapter>(OnBoard::kHvl3900);
    if (link == "pcies3900") return std::make_unique<HugepageAdapter>(OnBoard::kHvl3900);
    return nullptr;
}

}  // namespace all_links
