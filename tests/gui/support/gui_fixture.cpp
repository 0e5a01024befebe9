#include "support/gui_fixture.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include "firmware/catalogue.h"
#include "link/run_options.h"

namespace vek::test {

namespace {
// Length of "hh-nn-ss -> ".
constexpr int kStampLength = 12;
}  // namespace

GuiFixture::GuiFixture() {
  ResetRunOptions();
  SelectedImage = -1;
  ScriptedWorkers::Reset();
  CommThreadClass = &CreateScriptedWorker;
}

GuiFixture::~GuiFixture() {
  // Workers post to the windows, so they must all end and their queued posts be handled before the
  // forms go.
  const bool drained = ScriptedWorkers::Drain();
  if (!drained) qWarning("workers still running after the test");
  settle();
  forms.reset();
  ResetRunOptions();
  SelectedImage = -1;
}

void GuiFixture::Create(const std::vector<std::string>& args, bool internal) {
  MainWindowEnvironment env;
  env.args.push_back("vek720-firmware-update");
  env.args.insert(env.args.end(), args.begin(), args.end());
  env.isInternal = [internal] { return internal; };
  env.portMap = [this] { return portMap ? portMap() : ports; };
  if (adapterOf) env.adapterOf = [this](const std::string& port) { return adapterOf(port); };
  env.isApplicationActive = [this] { return active; };
  env.user = interaction ? interaction : user;
  if (!recordPath.empty()) env.recordPath = [this] { return recordPath; };
  env.portChanges = [this](QObject* parent) -> PortChangeSource* {
    portChanges = new FakePortChanges(parent);
    return portChanges;
  };
  forms = std::make_unique<ProgramForms>(std::move(env));
}

void GuiFixture::CreateAtLevel(int level, const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = extraArgs;
  if (level == 2) args.push_back("f:+");
  Create(args, level > 0);
}

void GuiFixture::click(const char* buttonName) {
  auto* button = child<QPushButton>(buttonName);
  // A failure leaves only this helper; the calling test runs on.
  QVERIFY2(button != nullptr, buttonName);
  button->click();
}

QStringList GuiFixture::reportTexts() {
  QStringList texts;
  for (const QString& line : report().Lines()) texts << line.mid(kStampLength);
  return texts;
}

void GuiFixture::post(int32_t code, int32_t value) {
  main().Target()->post(code, value);
  settle();
}

void GuiFixture::settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

}  // namespace vek::test
