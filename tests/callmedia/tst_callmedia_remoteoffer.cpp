// Remote offers whose video numbers RED otherwise than our receiver: RED, ULPFEC and RED's
// retransmission leave those video sections (and only those), so the answer asks for plain VP8.
#include "callmedia/remoteoffer.h"

#include "api/jsep.h"
#include "media/base/codec.h"
#include "pc/session_description.h"

#include <QTest>

#include <memory>
#include <string>

namespace {

// One audio section (which offers RED of its own) and one video section per entry of videos,
// each the payload lines that follow the m-line's format list.
std::string offerWith(const std::vector<std::pair<std::string, std::string>>& videos)
{
    std::string sdp =
        "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0";
    // The BUNDLE group must name the mid of every section. Audio is 0 and video i is i + 1, so two
    // videos give "BUNDLE 0 1 2", matching the a=mid lines written below.
    for (size_t i = 0; i < videos.size(); ++i)
        sdp += " " + std::to_string(i + 1);
    // The audio section is the same in every offer. Its own RED, payload 63, must still be there
    // in every expected result, which shows that the removal is limited to video.
    sdp += "\r\na=msid-semantic: WMS s\r\n"
           "m=audio 9 UDP/TLS/RTP/SAVPF 111 63\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
           "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
           "a=fingerprint:sha-256 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
           "a=setup:actpass\r\na=mid:0\r\na=sendrecv\r\na=msid:s a\r\na=rtcp-mux\r\n"
           "a=rtpmap:111 opus/48000/2\r\na=rtpmap:63 red/48000/2\r\na=fmtp:63 111/111\r\n";
    // The first string of a pair is the m-line's payload list and the second holds the matching
    // attribute lines, so the two have to name the same payload numbers.
    for (size_t i = 0; i < videos.size(); ++i) {
        sdp += "m=video 9 UDP/TLS/RTP/SAVPF " + videos[i].first + "\r\nc=IN IP4 0.0.0.0\r\n"
               "a=rtcp:9 IN IP4 0.0.0.0\r\na=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
               "a=fingerprint:sha-256 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
               "a=setup:actpass\r\na=mid:" + std::to_string(i + 1) + "\r\na=sendrecv\r\na=msid:s v"
               + std::to_string(i) + "\r\na=rtcp-mux\r\n" + videos[i].second;
    }
    return sdp;
}

// VP8 with its retransmission, the part that has to survive in every case. The apt value ties
// payload 97 to 96, and that is what tells it apart from the retransmission of RED, which is also
// named rtx.
const std::string kVp8 = "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack\r\na=rtcp-fb:96 nack pli\r\n"
                         "a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n";

// "id name" of every codec, section by section: "|" between sections.
QByteArray codecsOf(const webrtc::SessionDescriptionInterface& d)
{
    QByteArray out;
    for (const cricket::ContentInfo& content : d.description()->contents()) {
        // The separator depends on text already being there. That works because audio comes first
        // in these offers and always has codecs.
        if (!out.isEmpty())
            out += '|';
        const cricket::MediaContentDescription* media = content.media_description();
        QByteArrayList names;
        // Audio and video codecs are different types here, hence two branches. Codecs are listed
        // in the order the description holds them, so the comparisons check order as well as
        // presence.
        if (media->as_video()) {
            for (const cricket::VideoCodec& c : media->as_video()->codecs())
                names.append(QByteArray::number(c.id) + ' ' + QByteArray::fromStdString(c.name));
        } else if (media->as_audio()) {
            for (const cricket::AudioCodec& c : media->as_audio()->codecs())
                names.append(QByteArray::number(c.id) + ' ' + QByteArray::fromStdString(c.name));
        }
        out += names.join(',');
    }
    return out;
}

}  // namespace

// The slot ending in _data supplies the rows for the slot of the same name, which runs once per
// row. Each run parses its own offer, because the function under test changes the description in
// place.
class RemoteOfferTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void redNumberedOtherwiseLeavesTheVideo_data();
    void redNumberedOtherwiseLeavesTheVideo();
    void eachVideoSectionIsJudgedOnItsOwn();
};

void RemoteOfferTest::redNumberedOtherwiseLeavesTheVideo_data()
{
    QTest::addColumn<QByteArray>("videoFormats");
    QTest::addColumn<QByteArray>("videoLines");
    // The payload number our receiver uses for RED, or -1 when it has none.
    QTest::addColumn<int>("ourRed");
    // The expected return value: how many video sections were changed, not how many codecs were
    // removed.
    QTest::addColumn<int>("changed");
    QTest::addColumn<QByteArray>("codecs");

    // Three payloads that have to go together: RED 125, its retransmission 124 (tied by apt=125)
    // and ULPFEC 127.
    const QByteArray fec = "a=rtpmap:125 red/90000\r\na=rtpmap:124 rtx/90000\r\na=fmtp:124 apt=125\r\n"
                           "a=rtpmap:127 ulpfec/90000\r\n";
    const QByteArray audio = "111 opus,63 red|";
    // The offer has RED at 125 and we have it at 98, so 125, 124 and 127 are removed and 96 and 97
    // stay. Three codecs go, but the count is 1 because they share one section.
    QTest::newRow("browser numbering") << QByteArray("96 97 125 124 127") << QByteArray(kVp8.c_str()) + fec
                                       << 98 << 1 << audio + "96 VP8,97 rtx";
    // The same offer with our RED at 125 as well: the numbers agree, so nothing is removed and the
    // count is 0.
    QTest::newRow("our own numbering") << QByteArray("96 97 125 124 127") << QByteArray(kVp8.c_str()) + fec
                                       << 125 << 0 << audio + "96 VP8,97 rtx,125 red,124 rtx,127 ulpfec";
    // No payload number equals -1, so any RED offered for video counts as numbered otherwise.
    QTest::newRow("receiver without RED") << QByteArray("96 97 125 124 127") << QByteArray(kVp8.c_str()) + fec
                                          << -1 << 1 << audio + "96 VP8,97 rtx";
    // Our number 98 does not appear in this offer, but without an offered RED there is nothing to
    // compare it with and the section is left as it is.
    QTest::newRow("no RED offered") << QByteArray("96 97") << QByteArray(kVp8.c_str()) << 98 << 0
                                    << audio + "96 VP8,97 rtx";
    // ULPFEC alone is harmless (it travels inside RED) and stays.
    QTest::newRow("ULPFEC without RED") << QByteArray("96 97 127") << QByteArray(kVp8.c_str()) + "a=rtpmap:127 ulpfec/90000\r\n"
                                        << 98 << 0 << audio + "96 VP8,97 rtx,127 ulpfec";
}

void RemoteOfferTest::redNumberedOtherwiseLeavesTheVideo()
{
    QFETCH(QByteArray, videoFormats);
    QFETCH(QByteArray, videoLines);
    QFETCH(int, ourRed);
    QFETCH(int, changed);
    QFETCH(QByteArray, codecs);
    webrtc::SdpParseError error;
    std::unique_ptr<webrtc::SessionDescriptionInterface> offer = webrtc::CreateSessionDescription(
        webrtc::SdpType::kOffer, offerWith({{videoFormats.toStdString(), videoLines.toStdString()}}), &error);
    // Parsing gives a null pointer on failure and puts the reason in error. This has to come
    // before the offer is dereferenced below.
    QVERIFY2(offer, error.description.c_str());
    // Edits the parsed offer itself, so the codec list read on the next line is the result of this
    // call.
    QCOMPARE(vorncall::dropUnreceivableRed(*offer, ourRed), changed);
    QCOMPARE(codecsOf(*offer), codecs);
    // What is left still makes a description libwebrtc writes out whole.
    std::string text;
    QVERIFY(offer->ToString(&text));
    // Compares the written text with the expected codec list, so no ULPFEC line may linger after
    // removal or vanish when it should stay. Both sides are true when it was dropped and false
    // when it was kept.
    QCOMPARE(text.find("ulpfec") == std::string::npos, !codecs.contains("ulpfec"));
}

void RemoteOfferTest::eachVideoSectionIsJudgedOnItsOwn()
{
    // A camera numbered as we do and a screen share numbered otherwise, in one offer.
    const std::string ours = kVp8 + "a=rtpmap:98 red/90000\r\na=rtpmap:100 ulpfec/90000\r\n";
    // Reuses payloads 96 and 97 from the other section but puts RED at 116, so the two sections
    // differ just in their RED and ULPFEC numbers.
    const std::string theirs = kVp8 + "a=rtpmap:116 red/90000\r\na=rtpmap:117 ulpfec/90000\r\n";
    webrtc::SdpParseError error;
    std::unique_ptr<webrtc::SessionDescriptionInterface> offer = webrtc::CreateSessionDescription(
        webrtc::SdpType::kOffer, offerWith({{"96 97 98 100", ours}, {"96 97 116 117", theirs}}), &error);
    QVERIFY2(offer, error.description.c_str());
    // With our RED at 98, the first video section matches and stays whole, while the second, at
    // 116, loses 116 and 117. One section changed, so the result is 1.
    QCOMPARE(vorncall::dropUnreceivableRed(*offer, 98), 1);
    // Audio RED at 63 differs from 98 too and is still listed, as the number is compared for video
    // sections alone.
    QCOMPARE(codecsOf(*offer), QByteArray("111 opus,63 red|96 VP8,97 rtx,98 red,100 ulpfec|96 VP8,97 rtx"));
}

QTEST_APPLESS_MAIN(RemoteOfferTest)
#include "tst_callmedia_remoteoffer.moc"
