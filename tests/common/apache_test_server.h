// Apache on loopback for download tests: a plain and a TLS listener (mod_ssl, a
// certificate from a test CA made with openssl) over one folder, logging each
// request's Range field. Under "/held/" a CGI script serves the same files but keeps
// back all but their first kilobyte until the test lets them go, so a download can be
// caught while it runs.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support.h"

namespace net_test {

// Apache with a plain and a TLS listener over one folder, logging each request's
// Range field.
struct apache
{
  temp_dir dir;
  std::uint16_t port = 0;
  std::uint16_t tls_port = 0;
  std::unique_ptr<process> server;

  apache()
  {
    const std::string d = dir.path;
    ::mkdir(dir.file("www").c_str(), 0755);
    dir.write("host.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    const std::string req = "openssl req -newkey rsa:2048 -nodes -days 2 ";
    const std::string script = "cd '" + d + "' && " + req + "-x509 -keyout ca.key -out ca.pem -subj /CN=tavrel-dl-ca && " +
                               req + "-x509 -keyout other-ca.key -out other-ca.pem -subj /CN=unrelated-ca && " + req +
                               "-keyout host.key -out host.csr -subj /CN=localhost && " +
                               "openssl x509 -req -in host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
                               "-out host.pem -extfile host.ext";
    if (run("(" + script + ") >'" + d + "/openssl.log' 2>&1") != 0)
      throw std::runtime_error("openssl failed: " + dir.read("openssl.log"));
    ::chmod(dir.file("host.key").c_str(), 0644);
    ::mkdir(dir.file("cgi").c_str(), 0755);
    // The script runs as Apache's user: it only reads below the folder.
    dir.write("cgi/held.sh",
              "#!/bin/sh\n"
              "case \"$PATH_INFO\" in *..*) printf 'Status: 403 Forbidden\\r\\n\\r\\n'; exit 0;; esac\n"
              "f='" + d + "/www'\"$PATH_INFO\"\n"
              "if [ ! -f \"$f\" ]; then printf 'Status: 404 Not Found\\r\\n\\r\\n'; exit 0; fi\n"
              "printf 'Content-Type: application/octet-stream\\r\\nContent-Length: %s\\r\\n\\r\\n' "
              "\"$(wc -c < \"$f\")\"\n"
              "head -c 1024 \"$f\"\n"
              "n=0\n"
              "while [ ! -e '" + d + "/held-release' ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); done\n"
              "tail -c +1025 \"$f\"\n",
              0755);
    release_held();
    const std::string mods = "/usr/lib/apache2/modules/";
    std::string user_lines;
    if (::geteuid() == 0)
      user_lines = "User nobody\nGroup nogroup\n";
    std::vector<std::uint16_t> ports(2);
    server = start_on_ports(ports, [&](const std::vector<std::uint16_t>& p) {
      dir.write("httpd.conf",
                "ServerRoot " + d + "\nServerName 127.0.0.1\nListen 127.0.0.1:" + std::to_string(p[0]) +
                  "\nListen 127.0.0.1:" + std::to_string(p[1]) + "\nPidFile " + d + "/httpd.pid\nErrorLog " + d +
                  "/error.log\nLogLevel warn\n" + "LoadModule mpm_event_module " + mods + "mod_mpm_event.so\n" +
                  "LoadModule authz_core_module " + mods + "mod_authz_core.so\n" + "LoadModule ssl_module " + mods +
                  "mod_ssl.so\n" + "LoadModule alias_module " + mods + "mod_alias.so\n" +
                  "LoadModule cgid_module " + mods + "mod_cgid.so\nScriptSock " + d + "/cgid.sock\nScriptAlias /held " +
                  d + "/cgi/held.sh\n<Directory " + d + "/cgi>\n  Require all granted\n</Directory>\n" + user_lines +
                  "LogFormat \"%r|%>s|%{Range}i\" ranges\nCustomLog " + d +
                  "/access.log ranges\nDocumentRoot " + d + "/www\nMutex file:" + d + " default\nDefaultRuntimeDir " +
                  d + "\n<Directory " + d + "/www>\n  Require all granted\n</Directory>\n<VirtualHost 127.0.0.1:" +
                  std::to_string(p[1]) + ">\n  SSLEngine on\n  SSLCertificateFile " + d +
                  "/host.pem\n  SSLCertificateKeyFile " + d + "/host.key\n</VirtualHost>\n");
      return std::make_unique<process>(
        std::vector<std::string>{"/usr/sbin/apache2", "-X", "-f", dir.file("httpd.conf")}, dir.file("stdout.log"));
    });
    port = ports[0];
    tls_port = ports[1];
    if (!server)
      throw std::runtime_error("apache did not start: " + dir.read("stdout.log") + dir.read("error.log"));
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }
  std::string tls_url(const std::string& name) const
  {
    return "https://localhost:" + std::to_string(tls_port) + "/" + name;
  }
  // The file name below the folder, served through the holding script.
  std::string held_tls_url(const std::string& name) const { return tls_url("held/" + name); }
  // From now on "/held/" answers keep back all but their first kilobyte...
  void hold_back() const { std::remove(dir.file("held-release").c_str()); }
  // ...until this lets every waiting and later answer go.
  void release_held() const { dir.write("held-release", ""); }
  void publish(const std::string& name, const std::string& data) const
  {
    std::ofstream(dir.file("www/" + name), std::ios::binary | std::ios::trunc) << data;
  }
  // "GET /name HTTP/1.1|status|Range" lines so far.
  std::vector<std::string> requests()
  {
    std::vector<std::string> out;
    std::istringstream in(dir.read("access.log"));
    for (std::string l; std::getline(in, l);)
      out.push_back(l);
    return out;
  }
};

} // namespace net_test
