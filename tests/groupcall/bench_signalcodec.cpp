// Figures of the signalling codec: a join answer with 100 participants (goal: parsed in 1 ms or
// less) and a linear read of a 1 MiB message (goal: 200 MB/s or more). Run by hand:
//   build/tests/bench_signalcodec

#include "groupcall/signalcodec.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

// pbVarint writes nothing for zero, so an audio track (type 0) carries no type, width or height
// field and comes out shorter than a video one.
QByteArray track(const QString &sid, int type, int source)
{
    QByteArray t;
    pbBytes(t, 1, sid.toUtf8());
    pbVarint(t, 2, type);
    pbBytes(t, 3, (sid + "-name").toUtf8());
    pbVarint(t, 5, type ? 1280 : 0);
    pbVarint(t, 6, type ? 720 : 0);
    pbBytes(t, 11, type ? "video/VP8" : "audio/opus");
    pbBytes(t, 12, "1");
    pbVarint(t, 9, source);
    return t;
}

QByteArray participant(int i)
{
    QByteArray p;
    // Padding to eight digits, as in PA_00000007, keeps the sids of all participants equally long.
    const QString sid = QStringLiteral("PA_%1").arg(i, 8, 10, QLatin1Char('0'));
    pbBytes(p, 1, sid.toUtf8());
    pbBytes(p, 2, QStringLiteral("user-%1").arg(i).toUtf8());
    pbVarint(p, 3, 2);
    pbBytes(p, 4, track(sid + "_mic", 0, 2));
    pbBytes(p, 4, track(sid + "_cam", 1, 1));
    if (i % 10 == 0)
        pbBytes(p, 4, track(sid + "_screen", 1, 3));
    pbBytes(p, 5, R"({"avatar":"/media/avatars/1.png","host":false})");
    pbVarint(p, 6, 1700000000 + i);
    pbBytes(p, 9, QStringLiteral("Участник номер %1").arg(i).toUtf8());
    pbVarint(p, 17, 1700000000123LL + i);
    return p;
}

// Participant 0 goes into field 2 and the others into repeated field 3. With 99 others, indexes 0,
// 10 … 90 also get a screen track, which makes 210 tracks.
QByteArray joinAnswer(int others)
{
    QByteArray join;
    pbBytes(join, 2, participant(0));
    for (int i = 1; i <= others; ++i)
        pbBytes(join, 3, participant(i));
    QByteArray server;
    pbBytes(server, 1, "turn:127.0.0.1:3478?transport=udp");
    pbBytes(server, 2, "user");
    pbBytes(server, 3, "secret");
    pbBytes(join, 5, server);
    pbVarint(join, 11, 5);
    QByteArray message;
    return pbBytes(message, 1, join);
}

// Sorting and taking the middle keeps a few interrupted rounds from moving the figure. For an even
// count it is the upper middle: index 100 of 200. At least one round is needed, or the index falls
// outside the list.
template <typename F>
double medianMicroseconds(int rounds, F &&f)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    const QByteArray join = joinAnswer(99);
    // Summing over the rounds keeps the parse result in use; the divisor 200 in the output must
    // match the number of rounds.
    int seen = 0;
    const double joinUs = medianMicroseconds(200, [&] { seen += int(parseSignal(join).participants.size()); });
    std::printf("join answer, 100 participants (%lld bytes): %.1f us median (goal <= 1000 us) [%d]\n",
                static_cast<long long>(join.size()), joinUs, seen / 200);

    // A linear read: the top level of a 1 MiB message of strings of signalling sizes and varints.
    QByteArray linear;
    int k = 0;
    // One turn adds at most 239 bytes of text and a few of tags, length and number, so a margin of
    // 300 keeps the message under the limit, past which pbParse returns no fields.
    while (linear.size() < pbMaxMessage - 300) {
        pbBytes(linear, 2, QByteArray(40 + (k * 37) % 200, 'v'));
        pbVarint(linear, 3, quint64(k) * 1000003u);
        ++k;
    }
    qsizetype fields = 0;
    const double linearUs = medianMicroseconds(50, [&] { fields += pbParse(linear).size(); });
    // Bytes per microsecond equal MB/s: 1000000 bytes in 5000 us are 200 MB/s.
    std::printf("linear read of %lld bytes (%lld fields): %.0f us median, %.0f MB/s (goal >= 200 MB/s)\n",
                static_cast<long long>(linear.size()), static_cast<long long>(fields / 50), linearUs,
                double(linear.size()) / linearUs);

    // The same over one large field: how fast a big payload passes.
    QByteArray one;
    // The eight bytes leave room for the field's tag and length within the limit.
    pbBytes(one, 2, QByteArray(pbMaxMessage - 8, 'x'));
    const double oneUs = medianMicroseconds(50, [&] { fields += pbParse(one).size(); });
    std::printf("one field of %lld bytes: %.0f us median, %.0f MB/s\n", static_cast<long long>(one.size()), oneUs,
                double(one.size()) / oneUs);
    return 0;
}
