"""The settings a benchmark of `velk --testmode` runs with."""
import os


def logged_in_env(tmp, **extra):
    """The environment with settings and projects under `tmp`, logged in to
    test mode's account with its organisation chosen; `extra` is added."""
    env = dict(os.environ, LANG="en_US.UTF-8", XDG_DATA_HOME=os.path.join(tmp, "data"),
               VELKIT_CONFIG_DIR=os.path.join(tmp, "config"),
               VELKIT_DEFAULT_PROJECTS_DIR=os.path.join(tmp, "projects"), **extra)
    env.pop("VELK_LOG", None)
    settings = os.path.join(tmp, "config", "velk-velkterm")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "config.toml"), "w", encoding="utf-8") as f:
        f.write(f'projects_dir = "{os.path.join(tmp, "projects")}"\n'
                'organization = "test"\ntest_login = "velk-test-user"\n')
    return env
