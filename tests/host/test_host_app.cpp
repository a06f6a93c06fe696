// The host application on its embedded default: in-process (server, local
// database, registry, cache, module, help) and as the program a user starts.

#include "framework/data/errors.h"
#include "framework/data/packet.h"
#include "framework/net/netconnection.h"
#include "framework/sql/adoibquery.h"
#include "framework/ui/host_services.h"
#include "framework/ui/padrao_grid.h"
#include "framework/ui/scripted_dialogs.h"
#include "host/helpwindow.h"
#include "host/hostapp.h"
#include "host/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

// A fresh user: config and data folders in a scratch HOME, set before the
// application object reads them.
class UserEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home_.filePath(".config").toUtf8());
    qputenv("XDG_DATA_HOME", home_.filePath(".local/share").toUtf8());
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setApplicationName("tabrelpeso");
  }
  void TearDown() override { app_.reset(); }
  static QString Home() { return home_.path(); }

 private:
  static inline QTemporaryDir home_;
  int argc_ = 1;
  char name_[16] = "host_app";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new UserEnvironment);

host::HostConfig DefaultConfig() {
  const host::ParsedArguments parsed = host::ParseHostArguments({"tabrelpeso"});
  EXPECT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
  return parsed.config;
}

// Everything about one process: a single host lives at a time, as in the program.
TEST(EmbeddedHost, StartsServerDatabaseAndModuleForAFreshUser) {
  const host::HostConfig config = DefaultConfig();
  EXPECT_TRUE(config.Embedded());
  const QString dbFile = config.EffectiveDatabase();
  EXPECT_TRUE(dbFile.startsWith(UserEnvironment::Home())) << dbFile.toStdString();
  ASSERT_FALSE(QFile::exists(dbFile));

  fw::ScriptedDialogs dialogs;
  {
    host::HostApp app(config, &dialogs);
    app.Start();
    EXPECT_TRUE(app.FirstRun());
    EXPECT_TRUE(QFile::exists(dbFile));

    // The registry the module reads.
    const fw::Host& registry = fw::Host::Instance();
    EXPECT_EQ(registry.MainWindow(), app.Window());
    EXPECT_EQ(registry.MdiArea(), app.Window()->MdiArea());
    EXPECT_EQ(registry.WebURL(), "127.0.0.1");
    EXPECT_GT(registry.WebPort(), 0);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(registry.Token()).hasMatch());
    EXPECT_EQ(registry.LocalConnectionName(), fw::kLocalConnectionName);
    EXPECT_EQ(&fw::Dialogs(), &dialogs);

    // The status bar says what is in use.
    EXPECT_EQ(app.Window()->ServerText(),
              QStringLiteral("Servidor: 127.0.0.1:%1 (embutido)").arg(registry.WebPort()));
    EXPECT_EQ(app.Window()->DatabaseText(), "Banco: SQLite " + dbFile);

    // The embedded server answers the module's calls with the host's token.
    fw::TNetConnection net("netTabRelPeso");
    net.SetServerName(QStringLiteral("Qel53600.rdmTabRelPeso"));
    net.BeforeConnect = [](fw::TNetConnection& c) {
      c.SetHost(fw::WebURL());
      c.SetPort(fw::WebPort());
    };
    const fw::ServerResult refs = net.Call("GetReferencia");
    ASSERT_TRUE(refs.ok) << refs.error.toStdString();
    const auto packet = refs.payload.value<fw::DataPacket>();
    // The sample was seeded: CDC 2000 and the two WHO references have rows.
    QStringList filled;
    for (qsizetype i = 0; i < packet.rowCount(); ++i) filled << packet.value(i, 0).toString();
    EXPECT_EQ(filled, (QStringList{"01", "02", "05"}));

    // The same file serves the local queries and fills the cache.
    fw::TADOIBQuery query("qryPesqRefe");
    query.SetSql(fw::SqlDialect::Default,
                 "SELECT CDREFEBIBL, NMREFEBIBL FROM REFEBIBL "
                 "WHERE CDREFEBIBL = NVL(:P_CDREFERENCIA, CDREFEBIBL) ORDER BY CDREFEBIBL");
    query.ParamByName(u"P_CDREFERENCIA")->Clear();
    query.Open();
    // The master table lists every reference; the server only those with rows.
    EXPECT_GE(query.DataSet()->RecordCount(), packet.rowCount());
    EXPECT_TRUE(query.DataSet()->Locate("CDREFEBIBL", QStringLiteral("01")));
    EXPECT_EQ(app.Cache().Table("REFEBIBL").size(), query.DataSet()->RecordCount());
    EXPECT_GT(app.Cache().Table("PERCENTIL").size(), 0);

    // A module's cache notice reloads the masters; no table name reaches the
    // status bar.
    const int loads = app.Cache().Loads("REFEBIBL");
    fw::AtualizaLocalCache({"PESALTIDADE"});
    EXPECT_EQ(app.Cache().Loads("REFEBIBL"), loads + 1);
    EXPECT_FALSE(app.Window()->statusBar()->currentMessage().contains("PESALTIDADE"));

    // The menu item loads the module, which shows a child window.
    app.Window()->show();
    app.Window()->ModuleAction()->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(app.Loader().Loaded()) << dialogs.MessageTexts().join('\n').toStdString();
    EXPECT_FALSE(app.Window()->MdiArea()->subWindowList().isEmpty());
    // A second call raises the same window instead of opening another.
    const auto windows = app.Window()->MdiArea()->subWindowList().size();
    EXPECT_TRUE(app.OpenModule());
    QApplication::processEvents();
    EXPECT_EQ(app.Window()->MdiArea()->subWindowList().size(), windows);

    // F1 on the main window asks for the active screen's page (the real
    // screen names its own context; other windows get the index).
    const qsizetype helpBefore = dialogs.HelpRequests().size();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(app.Window(), &f1);
    QMdiSubWindow* active = app.Window()->MdiArea()->activeSubWindow();
    ASSERT_NE(active, nullptr);
    if (auto* screen = qobject_cast<fw::TfrmPadraoGrid*>(active->widget())) {
      ASSERT_EQ(dialogs.HelpRequests().size(), helpBefore + 1);
      EXPECT_EQ(dialogs.HelpRequests().last(),
                qMakePair(screen->HelpFile(), screen->HelpContext()));
    } else {
      ASSERT_NE(app.Help(), nullptr);
      EXPECT_EQ(app.Help()->CurrentContext(), 0);
    }

    // Help pages by context, through the registry the dialogs use.
    ASSERT_TRUE(registry.OnShowHelp);
    registry.OnShowHelp("Qelhelp.hlp", 11153600);
    ASSERT_NE(app.Help(), nullptr);
    EXPECT_TRUE(app.Help()->isVisible());
    EXPECT_TRUE(
        app.Help()->Browser()->toPlainText().contains(QStringLiteral("Relação Idade/Peso/Altura")));
    registry.OnShowHelp("Qelhelp.hlp", 11153602);
    EXPECT_TRUE(
        app.Help()->Browser()->toPlainText().contains(QStringLiteral("Cadastramento Automático")));
    registry.OnShowHelp("Qelhelp.hlp", 424242);
    EXPECT_TRUE(
        app.Help()->Browser()->toPlainText().contains(QStringLiteral("Não há página de ajuda")));

    // Quitting while a screen is edited asks that screen first; No keeps
    // the program, the screen and the input.
    auto* screen = qobject_cast<fw::TfrmPadraoGrid*>(active->widget());
    ASSERT_NE(screen, nullptr);
    fw::Dataset* references = screen->dtsPadrao->DataSet();
    ASSERT_NE(references, nullptr);
    references->Edit();
    dialogs.Clear();
    dialogs.QueueAnswer(fw::mbNo);
    app.Window()->close();
    QApplication::processEvents();
    EXPECT_TRUE(app.Window()->isVisible());
    EXPECT_TRUE(active->isVisible());
    EXPECT_EQ(references->State(), fw::DatasetState::Edit);
    ASSERT_EQ(dialogs.Messages().size(), 1);
    dialogs.QueueAnswer(fw::mbYes);
    app.Window()->close();
    QApplication::processEvents();
    EXPECT_FALSE(app.Window()->isVisible());
  }
  EXPECT_EQ(fw::Host::Instance().MainWindow(), nullptr) << "the registry is cleared on exit";
  EXPECT_FALSE(QSqlDatabase::contains(fw::kLocalConnectionName));

  // The next start finds the same database and keeps what is in it.
  {
    QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
    raw.setDatabaseName(dbFile);
    ASSERT_TRUE(raw.open());
    ASSERT_TRUE(QSqlQuery(raw).exec("INSERT INTO REFEBIBL (CDREFEBIBL, NMREFEBIBL) VALUES ('77', 'Referência do teste')"));
    raw.close();
  }
  QSqlDatabase::removeDatabase("raw");
  {
    host::HostApp again(config, &dialogs);
    again.Start();
    EXPECT_FALSE(again.FirstRun());
    const auto refs = again.Cache().Table("REFEBIBL");
    EXPECT_TRUE(
        std::any_of(refs.begin(), refs.end(), [](const auto& r) { return r.first == "77"; }));
  }
}

// Many workstations: the embedded server and the local queries on one
// PostgreSQL database, whose NVL comes from the server's migrations.
TEST(EmbeddedHost, RunsOnPostgreSQL) {
  const QString url = qEnvironmentVariable("TRP_TEST_PG_URL");
  if (url.isEmpty()) GTEST_SKIP() << "TRP_TEST_PG_URL is not set";
  host::HostConfig config = DefaultConfig();
  config.database = url;
  // An empty database is seeded as a new SQLite file is; one with references is left alone.
  qint64 before = 0;
  {
    QSqlDatabase probe = fw::OpenLocalDatabase(url, QStringLiteral("sonda"));
    QSqlQuery q(probe);
    if (q.exec("SELECT COUNT(*) FROM REFEBIBL") && q.next()) before = q.value(0).toLongLong();
  }
  fw::CloseLocalDatabase(QStringLiteral("sonda"));
  fw::ScriptedDialogs dialogs;
  host::HostApp app(config, &dialogs);
  app.Start();
  EXPECT_EQ(app.FirstRun(), before == 0);
  EXPECT_TRUE(app.Window()->DatabaseText().startsWith("Banco: PostgreSQL "))
      << app.Window()->DatabaseText().toStdString();
  EXPECT_FALSE(app.Window()->DatabaseText().contains("password"));

  QSqlQuery count(QSqlDatabase::database(fw::kLocalConnectionName));
  // A reference of this test's own (no rows: the server does not list it).
  ASSERT_TRUE(count.exec("DELETE FROM REFEBIBL WHERE CDREFEBIBL = '98'"));
  ASSERT_TRUE(count.exec("INSERT INTO REFEBIBL (CDREFEBIBL, NMREFEBIBL) VALUES ('98', 'Referência do teste do host')"));
  app.Cache().Refresh({"REFEBIBL"});
  ASSERT_TRUE(count.exec("SELECT COUNT(*) FROM REFEBIBL") && count.next());
  fw::TADOIBQuery query("qryPesqRefe");
  query.SetSql(fw::SqlDialect::Default,
               "SELECT CDREFEBIBL, NMREFEBIBL FROM REFEBIBL "
               "WHERE CDREFEBIBL = NVL(:P_CDREFERENCIA, CDREFEBIBL) ORDER BY CDREFEBIBL");
  query.ParamByName(u"P_CDREFERENCIA")->Clear();
  query.Open();
  EXPECT_EQ(query.DataSet()->RecordCount(), count.value(0).toInt());
  EXPECT_EQ(app.Cache().Table("REFEBIBL").size(), count.value(0).toInt());
  query.ParamByName(u"P_CDREFERENCIA")->SetAsString("98");
  query.Open();
  ASSERT_EQ(query.DataSet()->RecordCount(), 1);
  EXPECT_EQ(query.DataSet()->FieldByName(u"NMREFEBIBL")->AsString(),
            QStringLiteral("Referência do teste do host"));
  query.ParamByName(u"P_CDREFERENCIA")->SetAsString("zz");
  query.Open();
  EXPECT_TRUE(query.IsEmpty());
  EXPECT_TRUE(count.exec("DELETE FROM REFEBIBL WHERE CDREFEBIBL = '98'"));

  fw::TNetConnection net("netTabRelPeso");
  net.SetServerName(QStringLiteral("Qel53600.rdmTabRelPeso"));
  net.SetHost(fw::WebURL());
  net.SetPort(fw::WebPort());
  const fw::ServerResult refs = net.Call("GetReferencia");
  EXPECT_TRUE(refs.ok) << refs.error.toStdString();
  // The sample is there: CDC 2000 with its rows.
  QSqlQuery rows(QSqlDatabase::database(fw::kLocalConnectionName));
  ASSERT_TRUE(rows.exec("SELECT COUNT(*) FROM PESALTIDADE WHERE CDREFEBIBL = '01'") && rows.next());
  EXPECT_GT(rows.value(0).toInt(), 2000);
}

TEST(EmbeddedHost, ShippedHelpPagesAreBuiltIn) {
  for (const char* page : {":/help/index.html", ":/help/11153600.html", ":/help/11153602.html"}) {
    QFile file(QString::fromLatin1(page));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page;
    EXPECT_TRUE(file.readAll().contains("lang=\"pt-BR\"")) << page;
  }
}

TEST(EmbeddedHost, UnusableDataFolderIsReported) {
  QTemporaryDir dir;
  QFile blocker(dir.filePath("arquivo"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  host::HostConfig config = DefaultConfig();
  config.dataDir = dir.filePath("arquivo/dados");  // a folder under a file
  fw::ScriptedDialogs dialogs;
  host::HostApp app(config, &dialogs);
  try {
    app.Start();
    ADD_FAILURE() << "started over an impossible folder";
  } catch (const fw::Error& e) {
    EXPECT_TRUE(e.message().contains(dir.filePath("arquivo/dados"))) << e.message().toStdString();
    EXPECT_TRUE(e.message().contains("--data-dir")) << e.message().toStdString();
  }
}

// A PostgreSQL address that cannot be used is named without its password,
// however the password was written.
TEST(EmbeddedHost, StartUpErrorNamesTheDatabaseWithoutItsPassword) {
  for (const char* address : {"postgresql://trp:Plantada-H1@127.0.0.1:1/banco",
                              "postgresql://trp@127.0.0.1:1/banco?passwor%64=Plantada-H1",
                              "postgresql://trp:Plantada-H1/x@127.0.0.1:1/banco"}) {
    SCOPED_TRACE(address);
    host::HostConfig config = DefaultConfig();
    config.database = QString::fromLatin1(address);
    fw::ScriptedDialogs dialogs;
    host::HostApp app(config, &dialogs);
    try {
      app.Start();
      ADD_FAILURE() << "started over an unreachable database";
    } catch (const fw::Error& e) {
      EXPECT_TRUE(e.message().contains("postgresql://")) << e.message().toStdString();
      EXPECT_FALSE(e.message().contains("Plantada")) << e.message().toStdString();
    }
  }
}

// The program itself, as `make run` starts it, in a scratch HOME.
struct ProgramRun {
  int exitCode;
  QString out;
  QString err;
};

ProgramRun RunProgram(const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QTemporaryDir* home = new QTemporaryDir;  // kept until the process ends
  env.insert("HOME", home->path());
  env.insert("XDG_CONFIG_HOME", home->filePath(".config"));
  env.insert("XDG_DATA_HOME", home->filePath(".local/share"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(env);
  process.start(qEnvironmentVariable("TRP_BUILD_DIR") + "/bin/tabrelpeso", args);
  EXPECT_TRUE(process.waitForFinished(120000));
  ProgramRun run{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                 QString::fromUtf8(process.readAllStandardError())};
  delete home;
  return run;
}

TEST(Program, StartsOnTheEmbeddedDefaultAndLoadsAModule) {
  const ProgramRun run = RunProgram({"--quit-after", "300"});
  EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
  EXPECT_TRUE(
      QRegularExpression("Servidor: 127\\.0\\.0\\.1:\\d+ \\(embutido\\)").match(run.out).hasMatch())
      << run.out.toStdString();
  EXPECT_TRUE(run.out.contains("Banco: SQLite ")) << run.out.toStdString();
  EXPECT_TRUE(
      run.out.contains(QRegularExpression("Módulo: .*lib(tabrelpeso|trp_placeholder)_module\\.so")))
      << run.out.toStdString();
}

TEST(Program, HelpAndBadFlags) {
  const ProgramRun help = RunProgram({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("--server")) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains("--data-dir"));

  const ProgramRun bad = RunProgram({"--server", "sem-porta"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(bad.err.contains("Servidor inválido")) << bad.err.toStdString();
}

}  // namespace
