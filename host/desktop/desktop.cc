/*
 * Shows the embedded web content in a GTK window with a WebKit view, serving it over a private URI
 * scheme instead of a network port. Startup settles the configuration, then builds the bridge, the
 * view and the window before entering the main loop. Scheme requests arrive on that loop: content
 * is answered there, while /rpc calls run on threads of their own and hand their replies back
 * through idle callbacks. The App object ties the callbacks together and must outlive the loop.
 * With a smoke-test folder set, the run checks itself, writes a report and closes the window.
 */
#include "host/desktop/desktop.h"
#include "host/desktop/module.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "core/common/json.h"
#include "core/records/store.h"
#include "host/content/content.h"
#include "host/rpc/bridge.h"

extern char** environ;

namespace quillon {
namespace {

// The scheme name is spelled out again in kStartPage and in ownPage, so the three must change
// together; otherwise the start page is refused as foreign.
constexpr const char* kScheme = "quillon";
constexpr const char* kStartPage = "quillon://app/index.html";
// 8 shifted left by 20 is 8,388,608 bytes, the 8 MiB quoted in the message for a thread that
// cannot be created.
constexpr size_t kStartupStackBytes = 8u << 20;

// The built-in configuration: what the window is, what it shows and what it may do.
struct DesktopConfig {
  std::string productName = "Quillon";
  std::string version = "1.0.0";
  std::string identifier = "org.velmorahq.quillon";
  std::string windowLabel = "main";
  int width = 1440;
  int height = 900;
  int minWidth = 1024;
  int minHeight = 680;
  std::string policy;
  std::filesystem::path dataDir;
  FileScopeFolders fileScope;
};

std::optional<DesktopConfig> assembleConfig(const DesktopOptions& options, std::string& why) {
  DesktopConfig config;
  if (!findContent("/index.html")) {
    why = "the embedded content has no /index.html";
    return std::nullopt;
  }
  config.policy = contentSecurityPolicy();
  // One spelling of the data folder for the whole run (see prepareDataDir).
  auto prepared = prepareDataDir(options.dataDir);
  if (!prepared.ok()) {
    why = prepared.error().message;
    return std::nullopt;
  }
  config.dataDir = *prepared;
  config.fileScope = userFileScopeFolders(config.dataDir);
  return config;
}

// Lives on runWindow's stack and is shared with the startup thread without a lock: the thread
// alone writes config and why, and runWindow reads them after the join.
struct StartupJob {
  const DesktopOptions* options;
  std::optional<DesktopConfig> config;
  std::string why;
};

void* runStartupJob(void* arg) {
  auto* job = static_cast<StartupJob*>(arg);
  job->config = assembleConfig(*job->options, job->why);
  return nullptr;
}

// Callbacks hold its address, so it stays in one place on runWindow's stack while the loop runs.
// Request threads set choosingFolder and the main loop clears it, hence the atomic; the smoke
// fields and the exit code are used on the main thread alone. An empty smokeDir means an ordinary
// run.
struct App {
  DesktopConfig config;
  std::unique_ptr<Bridge> bridge;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::filesystem::path smokeDir;
  bool smokeStarted = false;
  std::atomic<bool> choosingFolder = false;
  int exitCode = 0;
  Json smokeReport = Json::object();
};

// --- the private scheme ---

void finishRequest(WebKitURISchemeRequest* request, int status, std::string body,
                   std::string_view contentType, bool html) {
  // g_bytes_new copies the body, so the response does not depend on the string that ends with this
  // call. Setting the headers hands them to the response, which is why the other three objects are
  // released below and the headers are not.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  const std::string type(contentType);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (html) soup_message_headers_append(headers, "Content-Security-Policy", contentSecurityPolicy().c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A request without a body gives an empty string; nothing means the read failed or the limit was
// passed. The stream WebKit returns is owned here, so each exit after that point releases it.
std::optional<std::string> readBody(WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  std::string out;
  if (!body) return out;
  char buffer[65536];
  for (;;) {
    gssize n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
    if (n < 0) {
      g_object_unref(body);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
    // Tested after each chunk, so the buffer outgrows the limit by at most one read of 65536
    // bytes. A body of exactly kMaxRequestBytes is accepted.
    if (out.size() > kMaxRequestBytes) {
      g_object_unref(body);
      return std::nullopt;
    }
  }
  g_object_unref(body);
  return out;
}

struct PendingReply {
  WebKitURISchemeRequest* request;
  RpcReply reply;
};

void answerRpc(App* app, WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST") {
    finishRequest(request, 405, R"({"error":{"code":"invalid-argument","message":"POST only"}})",
                  "application/json", false);
    return;
  }
  auto body = readBody(request);
  if (!body) {
    finishRequest(request, 413,
                  R"({"error":{"code":"payload-too-large","message":"the request body is too large"}})",
                  "application/json", false);
    return;
  }
  // The core may take a while (a PDF, a learned format); the window keeps drawing meanwhile
  // and the answer is handed back on the main loop.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_one(headers, "Content-Type") : nullptr;
  // The handler returns before the answer exists, so this reference keeps the request alive until
  // the idle callback has finished it. The content type goes into the thread as a string of its
  // own, because the header pointer belongs to the request.
  g_object_ref(request);
  std::thread([app, request, text = std::move(*body), contentType = std::string(type ? type : "")] {
    auto* pending = new PendingReply{request, app->bridge->handle(text, contentType)};
    // g_idle_add may be called from any thread, and its callback runs on the main loop, where
    // WebKit must be used. Returning G_SOURCE_REMOVE makes it run once; a second run would free
    // the reply twice.
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<PendingReply> done(static_cast<PendingReply*>(data));
          finishRequest(done->request, done->reply.status, std::move(done->reply.body),
                        "application/json", false);
          g_object_unref(done->request);
          return G_SOURCE_REMOVE;
        },
        pending);
  }).detach();
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string_view requestPath = path ? path : "/";
  if (requestPath == "/rpc") {
    answerRpc(app, request);
    return;
  }
  const auto key = contentKey(requestPath);
  const ContentEntry* entry = key ? findContent(*key) : nullptr;
  if (!entry) {
    finishRequest(request, 404, "Not found", "text/plain; charset=utf-8", false);
    return;
  }
  auto bytes = decompressContent(*entry);
  if (!bytes.ok()) {
    std::cerr << "quillon: " << bytes.error().message << '\n';
    finishRequest(request, 500, bytes.error().message, "text/plain; charset=utf-8", false);
    return;
  }
  // Taken from the entry, not the request: "/" has become "/index.html" and so gets text/html and
  // the security policy, whereas "/" itself has no extension and would be
  // application/octet-stream.
  const std::string_view type = contentTypeFor(entry->path);
  finishRequest(request, 200, std::move(*bytes), type, type.starts_with("text/html"));
}

// --- the folder dialog ---

// The archive folder is chosen here, in the program's own dialog, and only what the user chose
// reaches the bridge: the page asks for a choice but never names a folder.
struct FolderChoice {
  App* app;
  std::promise<std::optional<std::filesystem::path>> answer;
};

void onFolderChosen(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FolderChoice> choice(static_cast<FolderChoice*>(data));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = name;
      g_free(name);
    }
  }
  g_object_unref(dialog);
  // Cleared before the answer is given: the waiting thread may wake at once, and a new request
  // from the page must not find the flag still set.
  choice->app->choosingFolder = false;
  choice->answer.set_value(std::move(chosen));
}

// Called on a request's thread: the dialog is shown on the main loop and the thread waits for
// the user. A second request while the dialog is open chooses nothing.
std::optional<std::filesystem::path> chooseFolder(App* app) {
  if (app->choosingFolder.exchange(true)) return std::nullopt;
  auto* choice = new FolderChoice{app, {}};
  // Taken before the callback is queued, because once it is queued the dialog may be answered and
  // the choice deleted by the main loop at any moment.
  auto answer = choice->answer.get_future();
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* choice = static_cast<FolderChoice*>(data);
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            "Choose the archive folder", GTK_WINDOW(choice->app->window),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Read", "_Cancel");
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        g_signal_connect(dialog, "response", G_CALLBACK(onFolderChosen), choice);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        return G_SOURCE_REMOVE;
      },
      choice);
  // Blocks until the dialog is answered. On the main loop this would wait forever, since the same
  // loop has to show the dialog.
  return answer.get();
}

// --- links ---

bool externalScheme(std::string_view uri) {
  for (std::string_view prefix : {"http:", "https:", "mailto:", "tel:"}) {
    if (uri.size() >= prefix.size() &&
        g_ascii_strncasecmp(uri.data(), prefix.data(), prefix.size()) == 0) {
      return true;
    }
  }
  return false;
}

void openExternally(const std::string& uri) {
  // The URL goes to the opener as one argument; no shell ever sees it.
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", uri.c_str(), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) ==
      0) {
    // The child has to be waited for or it stays behind as a zombie; a thread does it so that the
    // main loop is not held up.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  } else {
    std::cerr << "quillon: could not start xdg-open for a link\n";
  }
}

bool ownPage(std::string_view uri) {
  return uri.starts_with("quillon://app/") || uri.starts_with("about:") ||
         uri.starts_with("blob:") || uri.starts_with("data:");
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // A missing address becomes an empty string, which is neither external nor our own page, so the
  // navigation is dropped.
  const std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const bool primary = webkit_navigation_action_get_mouse_button(action) == 1;
  const bool metaOrAlt = (modifiers & (GDK_META_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0;
  const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                         (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  const bool linkClick = webkit_navigation_action_get_navigation_type(action) ==
                         WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // Opening a link outside takes a primary click on it, either aimed at a new window or made with
  // Ctrl or Shift. A plain click on an https link in the same window fails newWindow, falls to the
  // next test and is ignored. Alt, Meta or Super also rules it out.
  if (newWindow && primary && linkClick && !metaOrAlt && externalScheme(uri)) {
    openExternally(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // One window, and only our own content in it: remote pages never get the bridge.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !ownPage(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// A request for microphone and camera together fails the video test and is denied as a whole. Both
// branches settle the request, so TRUE is returned to stop the default handling.
gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // The recorder needs the microphone; nothing else is granted.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
      webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
      !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// --- the self-check ---

constexpr const char* kSmokeScript = R"(
// The snapshot is only worth taking once the application has drawn into its root.
for (let i = 0; i < 100 && !(document.getElementById("root")?.children.length); i++) {
  await new Promise(resolve => setTimeout(resolve, 100));
}
await new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const response = await fetch("/rpc", {
  method: "POST",
  headers: {"Content-Type": "application/json"},
  body: JSON.stringify({method: "listWorkspaces", params: {}})
});
// Picked files go as parts attached to the request, in a body of bytes: the web view cannot
// hand this handler a Blob body.
const note = new TextEncoder().encode("Patient: Nell Ashby\nDate: 2025-01-02\nPain 4/10.\n");
const request = {method: "readArchiveFiles",
                 params: {files: [{name: "Ashby.txt", bytes: {attached: 0}}]}, attached: [note.length]};
const attached = await fetch("/rpc", {
  method: "POST",
  headers: {"Content-Type": "application/x-quillon-parts"},
  body: await new Blob([JSON.stringify(request), "\n", note]).arrayBuffer()
});
return JSON.stringify({status: response.status, body: await response.text(),
                       attached: {status: attached.status, body: await attached.text()},
                       title: document.title, location: String(location.href),
                       shell: typeof window.__QUILLON_SHELL__});
)";

// The report is written and its file closed before the window goes, because destroying the window
// quits the main loop and runWindow then returns the exit code.
void endSmokeTest(App* app, int code) {
  app->exitCode = code;
  std::ofstream(app->smokeDir / "report.json") << toJson(app->smokeReport, 2) << '\n';
  gtk_widget_destroy(app->window);
}

// Counts pixel values on every second row and column: 1440 by 900 gives 720 times 450, or 324,000
// samples. The limit of 4096 is tested between rows, so the result can pass it by part of a row. A
// page drawn in one flat colour gives 1; a surface that is not an image gives 0.
size_t distinctColours(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  std::set<uint32_t> colours;
  for (int y = 0; y < height && colours.size() < 4096; y += 2) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; x += 2) colours.insert(row[x]);
  }
  return colours.size();
}

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* app = static_cast<App*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    app->smokeReport["error"] = error ? error->message : "no snapshot";
    if (error) g_error_free(error);
    endSmokeTest(app, 1);
    return;
  }
  const std::string png = (app->smokeDir / "snapshot.png").string();
  const bool written = cairo_surface_write_to_png(surface, png.c_str()) == CAIRO_STATUS_SUCCESS;
  // The exit code rests on the PNG being written; the colour count is recorded for the reader of
  // the report and decides nothing.
  app->smokeReport["snapshot"] = written ? png : "";
  app->smokeReport["colours"] = distinctColours(surface);
  cairo_surface_destroy(surface);
  endSmokeTest(app, written ? 0 : 1);
}

void onSmokeScript(GObject* source, GAsyncResult* result, gpointer data) {
  auto* app = static_cast<App*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    app->smokeReport["error"] = error ? error->message : "the page script failed";
    if (error) g_error_free(error);
    endSmokeTest(app, 1);
    return;
  }
  char* text = jsc_value_to_string(value);
  auto parsed = parseJson(text ? text : "");
  // Text that is not JSON is kept as a plain string, so the report still shows what the page
  // returned. The HTTP statuses inside are recorded and not judged.
  app->smokeReport["page"] = parsed.ok() ? *parsed : Json(text ? text : "");
  g_free(text);
  g_object_unref(value);
  webkit_web_view_get_snapshot(app->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, onSnapshot, app);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (event != WEBKIT_LOAD_FINISHED || app->smokeDir.empty() || app->smokeStarted) return;
  app->smokeStarted = true;
  // The script is run as the body of an async function, which is what allows await and return at
  // its top level; -1 means it ends at its NUL.
  webkit_web_view_call_async_javascript_function(view, kSmokeScript, -1, nullptr, nullptr,
                                                 nullptr, nullptr, onSmokeScript, app);
}

// A variable set to an empty string counts as unset. gtk_init_check reports failure where gtk_init
// would end the process, which lets the caller fall back.
bool displayAvailable(int* argc, char*** argv) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) return false;
  return gtk_init_check(argc, argv);
}

// GTK must have been initialised by displayAvailable first; nothing here does it. Startup failures
// return 1 before a window exists; otherwise the result is 0 unless the smoke test sets another
// code.
int runWindow(const DesktopOptions* given) {
  const DesktopOptions& options = *given;
  // The configuration is assembled on its own thread with a large stack, and the main thread
  // waits for it before anything is shown.
  StartupJob job{&options, std::nullopt, {}};
  // std::thread offers no way to set the stack size, hence the pthread calls.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStackBytes);
  pthread_t thread;
  const int created = pthread_create(&thread, &attr, runStartupJob, &job);
  pthread_attr_destroy(&attr);
  if (created != 0) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    return 1;
  }
  pthread_join(thread, nullptr);
  if (!job.config) {
    std::cerr << "the built-in configuration failed during creation: " << job.why << '\n';
    return 1;
  }

  App app;
  app.config = std::move(*job.config);
  app.smokeDir = options.smokeTestDir;
  BridgeOptions bridgeOptions;
  bridgeOptions.dataDir = app.config.dataDir;
  bridgeOptions.fileScope = app.config.fileScope;
  bridgeOptions.chooseFolder = [self = &app] { return chooseFolder(self); };
  app.bridge = std::make_unique<Bridge>(std::move(bridgeOptions));

  // The web view keeps its own data (local storage for the tour flag) in a folder the file
  // operations may never touch.
  const std::string webData = app.config.fileScope.webViewDataDir.string();
  const std::string webCache = (app.config.fileScope.cacheDir / "webview").string();
  WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
      "base-data-directory", webData.c_str(), "base-cache-directory", webCache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(dataManager);
  g_object_unref(dataManager);
  webkit_web_context_register_uri_scheme(context, kScheme, onSchemeRequest, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  // The content tells it runs inside the shell by this object on its window.
  WebKitUserScript* marker = webkit_user_script_new(
      "Object.defineProperty(window, '__QUILLON_SHELL__', {value: Object.freeze({kind: "
      "'desktop', rpc: '/rpc', chooseFolder: true})});",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(scripts, marker);
  webkit_user_script_unref(marker);

  // The view starts with a floating reference that the window takes over in gtk_container_add, so
  // app.view is borrowed and ends with the window.
  app.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                          "user-content-manager", scripts, nullptr));
  g_object_unref(context);
  g_object_unref(scripts);
  WebKitSettings* settings = webkit_web_view_get_settings(app.view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  g_signal_connect(app.view, "decide-policy", G_CALLBACK(onDecidePolicy), &app);
  g_signal_connect(app.view, "permission-request", G_CALLBACK(onPermissionRequest), &app);
  g_signal_connect(app.view, "load-changed", G_CALLBACK(onLoadChanged), &app);

  app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(app.window), app.config.productName.c_str());
  gtk_window_set_default_size(GTK_WINDOW(app.window), app.config.width, app.config.height);
  GdkGeometry limits{};
  limits.min_width = app.config.minWidth;
  limits.min_height = app.config.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(app.window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));
  // Closing the window ends the process.
  g_signal_connect(app.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  if (!app.smokeDir.empty()) {
    // Ends the check when the page never loads or a callback never comes. A check that finishes
    // sooner quits the loop, and the timer goes unused.
    g_timeout_add_seconds(
        60,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<App*>(data);
          self->smokeReport["error"] = "timed out";
          endSmokeTest(self, 1);
          return G_SOURCE_REMOVE;
        },
        &app);
  }

  // Loaded last, with the bridge, the scheme, the marker script and the signal handlers in place,
  // so that the first request and load event are not missed.
  webkit_web_view_load_uri(app.view, kStartPage);
  gtk_widget_show_all(app.window);
  gtk_main();
  app.bridge->closeStores();
  return app.exitCode;
}

}  // namespace
}  // namespace quillon

// The C linkage and default visibility let the loading program find this function by its plain
// name. The ABI number and the size of DesktopOptions travel with the two function pointers, so a
// program built with another layout can be told apart before options are passed. The table is
// static, so the pointer outlives the call.
extern "C" __attribute__((visibility("default"))) const QuillonDesktopModule* quillon_desktop_module() {
  static constexpr QuillonDesktopModule kModule{kQuillonDesktopAbi, sizeof(quillon::DesktopOptions),
                                                quillon::displayAvailable, quillon::runWindow};
  return &kModule;
}
