#include <QTest>
class TestMessageView : public QObject { Q_OBJECT };
QTEST_MAIN(TestMessageView)
#include "tst_messageview.moc"
