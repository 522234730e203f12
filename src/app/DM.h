#pragma once
// The application's data module: one per process, component name "DM". It
// owns the log, the program's dictionary and a translator bound to it.
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/AppLog.h"
#include "translate/ZebDictionary.h"
#include "translate/ZebTranslator.h"
#include "ui/Forms.h"

namespace quillon::app {

class TDM : public TDataModule {
public:
  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Creates the components and applies their stored settings (dictionary:
  // language "Native", file name "Dictionary1", inactive; translator bound to
  // it with the default rules, ";Hint;0;" and ";Caption;0;").
  explicit TDM(TComponent* owner);
  ~TDM() override;

  TZebDictionary* Dictionary = nullptr;
  TZebTranslator* ZebTranslator = nullptr;

  // Log list and path, decimal separator ".", DataInExeFolder, LoadParams,
  // LoadDictionary, in that order.
  void DataModuleCreate(TObject* Sender);
  // "Ending the QUILLON!", then the log list goes. Lines it could not write
  // are handed to the process's next data module, which writes them first.
  void DataModuleDestroy(TObject* Sender);

  // Reads the log switch (APP_DEBUG), loads the log and writes the banner
  // (after any lines a module before it could not write).
  void LoadParams();

  // Where a failed write of the start banner or the end line goes instead of
  // being raised: the service role, where nobody sees a box, sends it to the
  // event log. `failure` is the error's message, `unwritten` the lines the
  // file does not hold yet. Empty (the default): the failure is raised.
  using TLogFailureReport = std::function<void(const String& failure, const std::vector<String>& unwritten)>;
  static void SetLogFailureReport(TLogFailureReport report);
  // Binds the translator to this thread and activates the dictionary beside
  // the executable in the system's language. A bad dictionary file raises.
  void LoadDictionary();

  void LogMessage(const String& Str);
  void LoadLog();
  void SaveLog();

  bool LogSwitch() const { return log_ && log_->Active(); }
  String LogFileName() const { return logFileName_; }

private:
  // Sends `failure` to the application's exception handler now.
  void ReportNow(std::exception_ptr failure);
  // Inside a catch of a failed write of `log`: hands the failure to the log
  // failure report. False when there is none (the caller raises).
  static bool ReportLogFailure(const TAppLog& log);

  std::unique_ptr<TAppLog> log_;
  String logFileName_;
  // The log could not be written at creation (and that was reported).
  bool logFailed_ = false;
};

// The process's data module (null while there is none).
extern TDM* DM;

// The executable's full path with its extension replaced by `extension`.
String ExePathWithExtension(const String& extension);

} // namespace quillon::app
