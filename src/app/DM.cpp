#include "app/DM.h"

#include <utility>

#include "core/Exceptions.h"
#include "core/Platform.h"
#include "core/SysUtils.h"
#include "foundation/FileLocations.h"
#include "foundation/RegParams.h"
#include "foundation/ShellHelpers.h"

namespace quillon::app {

TDM* DM = nullptr;

namespace {
TDM::TLogFailureReport& LogFailureReport() {
  static TDM::TLogFailureReport report;
  return report;
}

// Lines a freed module could not write: the next module of the process (the
// service's restart after its window) writes them before its banner.
std::vector<String>& Unwritten() {
  static std::vector<String> lines;
  return lines;
}
} // namespace

void TDM::SetLogFailureReport(TLogFailureReport report) { LogFailureReport() = std::move(report); }

bool TDM::ReportLogFailure(const TAppLog& log) {
  const TLogFailureReport& report = LogFailureReport();
  if (!report) return false;
  String message;
  try {
    throw;
  } catch (const std::exception& e) {
    message = ExceptionMessage(e);
  } catch (...) {
  }
  report(message, log.Pending());
  return true;
}

String ExePathWithExtension(const String& extension) { return ChangeFileExt(platform::ExecutablePath(), extension); }

const TClassInfo& TDM::StaticClassInfo() {
  static const TClassInfo info{"TDM", &TDataModule::StaticClassInfo(), {}};
  return info;
}

TDM::TDM(TComponent* owner) : TDataModule(owner) {
  SetName(u"DM");
  Dictionary = new TZebDictionary(this);
  Dictionary->SetName(u"Dictionary");
  ZebTranslator = new TZebTranslator(this);
  ZebTranslator->SetName(u"ZebTranslator");
  // The module's stored settings, applied as a stored module is read so that
  // the components' Loaded runs once they are all in place.
  LoadStoredSettings(*this, [this] {
    Dictionary->SetLanguage(u"Native");
    Dictionary->SetFileName(u"Dictionary1");
    Dictionary->SetActive(false);
    ZebTranslator->SetDictionary(Dictionary);
    ZebTranslator->SetSettings(&TZebTranslator::DefaultSettings());
    OnCreate = TNotifyEvent::Bind<&TDM::DataModuleCreate>(this);
    OnDestroy = TNotifyEvent::Bind<&TDM::DataModuleDestroy>(this);
  });
  DM = this;
}

TDM::~TDM() {
  // Free() has normally run the destruction handler already; a plain delete
  // still writes the end line, but an error here cannot leave a destructor.
  try {
    BeforeDestruction();
  } catch (...) {
  }
  if (DM == this) DM = nullptr;
}

void TDM::DataModuleCreate(TObject*) {
  // The log list exists from here on, empty and switched off until LoadParams.
  logFileName_ = ExePathWithExtension(u".log");
  log_ = std::make_unique<TAppLog>(logFileName_, false);
  FormatSettings::SetDecimalSeparator(u'.');
  DataInExeFolder = true;
  // The diagnostic log must not decide whether the program speaks the user's
  // language: a log that cannot be written is reported once, after the
  // dictionary has been switched on.
  std::exception_ptr logFailure;
  try {
    LoadParams();
  } catch (...) {
    logFailure = std::current_exception();
    logFailed_ = true;
  }
  try {
    LoadDictionary();
  } catch (...) {
    if (logFailure) ReportNow(logFailure);
    throw;
  }
  if (logFailure) std::rethrow_exception(logFailure);
}

void TDM::ReportNow(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    HandleUiException(this);
  }
}

void TDM::DataModuleDestroy(TObject*) {
  if (!log_) return;
  // The list goes even when the last line cannot be written.
  std::unique_ptr<TAppLog> log = std::move(log_);
  try {
    log->LogMessage(u"Ending the QUILLON!");
  } catch (...) {
    // The lines stay in the process: a restart's next module writes them.
    Unwritten() = log->Pending();
    if (ReportLogFailure(*log)) return;
    // Reported once already when the module was created.
    if (!logFailed_) throw;
  }
}

void TDM::LoadParams() {
  Variant value;
  // A machine policy decides where it is set; the program's own parameter
  // only where it is not.
  if (!ReadPolicyParam(pkInteger, u"APP", u"DEBUG", value)) ReadRegParam(pkInteger, u"APP", u"DEBUG", u"0", value);
  const bool on = value.type() == Variant::Type::Integer && value.AsInteger() != 0;
  log_ = std::make_unique<TAppLog>(logFileName_, on);
  // Both banner lines wait before the file is touched: a log that cannot be
  // read or written now loses neither of them, the next write takes them.
  log_->Adopt(std::exchange(Unwritten(), {}));
  log_->Queue(String(66, u'='));
  log_->Queue(u"Starting the QUILLON!");
  try {
    LoadLog();
    log_->Flush();
  } catch (...) {
    if (!ReportLogFailure(*log_)) throw;
  }
}

void TDM::LoadDictionary() {
  CurrentTranslator = ZebTranslator;
  const String path = ExePathWithExtension(u".dic");
  if (!platform::FileExists(path)) return;
  Dictionary->SetFileName(path);
  Dictionary->SetLanguage(GetDefaultLanguageTag());
  Dictionary->SetActive(true);
}

void TDM::LogMessage(const String& Str) {
  if (log_) log_->LogMessage(Str);
}

void TDM::LoadLog() {
  if (log_) log_->LoadLog();
}

void TDM::SaveLog() {
  if (log_) log_->SaveLog();
}

} // namespace quillon::app
