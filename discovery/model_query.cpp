#include "discovery/model_query.h"

#include <QRandomGenerator>

#include <system_error>
#include <vector>

#include "common/activity_log.h"
#include "common/settings.h"
#include "discovery/catalog.h"
#include "discovery/drive_inventory.h"
#include "discovery/page_text.h"
#include "platform/profile.h"
#include "common/server_paths.h"

namespace quelta {

int Pc_Bucket(const Program_Context& ctx) {
  const std::string kept = Setting_Read(ctx, setting::userinfo_bucket);
  if (!kept.empty() && kept.size() <= 2 && kept.find_first_not_of("0123456789") == std::string::npos)
    return std::stoi(kept);
  // Every PC its own number, evenly spread, so a share of n % reaches about n % of PCs.
  const int bucket = static_cast<int>(QRandomGenerator::system()->bounded(100u));
  (void)Setting_Write(ctx, setting::userinfo_bucket, std::to_string(bucket));
  return bucket;
}

bool Reply_Is_Catalog(const std::string& text) { return Upper(text.substr(0, 6)) == "MODEL="; }

bool Write_File(const Program_Context& ctx, const std::string& path, const std::string& text) {
  (void)Remove_Logged(ctx, path);
  return Write_Logged(ctx, path, text + "\r\n").ok;
}

Model_Query_Job::Model_Query_Job(const Program_Context& ctx, const std::string& site_address, Os_Code os_code,
                                 const Drive_Inventory& inventory, QObject* parent)
    : QObject(parent), ctx_(ctx) {
  std::vector<std::string> models;
  for (int slot = 1; slot <= kDriveSlots; ++slot) models.push_back(inventory.Slot(slot).model);
  url_ = Catalog_Query_Url(site_address, models, Os_Code_Text(os_code), Pc_Bucket(ctx));
}

void Model_Query_Job::Start() {
  asked_ = 0;
  Ask();
}

void Model_Query_Job::Cancel() {
  if (!page_) return;
  page_->Cancel();
  page_->deleteLater();
  page_ = nullptr;
}

void Model_Query_Job::Ask() {
  ++asked_;
  page_ = new Page_Text_Job(ctx_, url_, kPageTimeoutMs, Page_Kind::Signed_Metadata, this);
  connect(page_, &Page_Text_Job::finished, this, &Model_Query_Job::Answered);
}

void Model_Query_Job::Answered(const Page_Fetch& page) {
  page_->deleteLater();
  page_ = nullptr;
  // A reply that is no page counts as empty, and the log says why; a refused catalogue
  // counts as no reply, its refusal has its own log line.
  if (page.end == Page_Fetch::End::Failed || page.end == Page_Fetch::End::Too_Large)
    Log_Write(ctx_, "model query error = " + page.why);
  if (!Reply_Is_Catalog(page.text) && asked_ < 2) {
    Ask();
    return;
  }
  failure_.clear();
  if (page.end != Page_Fetch::End::Page)
    failure_ = page.why.empty() ? "no reply" : page.why;
  else if (!page.text.empty() && !Reply_Is_Catalog(page.text))
    failure_ = "the reply is no catalogue";
  // A refused reply is no reply: the catalogue accepted before stays, with its update list.
  refused_ = page.end == Page_Fetch::End::Refused;
  if (!refused_) Write_File(ctx_, ctx_.work_folder + kCatalogReplyName, page.text);
  emit finished();
}

}  // namespace quelta
