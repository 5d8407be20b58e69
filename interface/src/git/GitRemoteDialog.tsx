// Adding the remote "origin", with help to make and copy an SSH public key.
import { useState } from 'react';
import { useLanguage } from '../shell/i18n';
import { DialogFrame, accentButton, plainButton } from '../ui';

export interface GitRemoteDialogProps {
  publicKey: string | null;
  onAdd: (url: string) => void;
  onGenerate: (email: string) => void;
  onClose: () => void;
  /** Opened on its own after a repository was made, while the user may be typing elsewhere. */
  unasked?: boolean;
}

type Service = 'github' | 'gitee' | 'custom';

export function GitRemoteDialog({ publicKey, onAdd, onGenerate, onClose, unasked }: GitRemoteDialogProps) {
  const { t } = useLanguage();
  const [service, setService] = useState<Service>('github');
  const [url, setUrl] = useState('');
  const [sshOpen, setSshOpen] = useState(false);
  const [email, setEmail] = useState('');

  const placeholders: Record<Service, string> = {
    github: 'https://github.com/user/repo.git',
    gitee: 'https://gitee.com/user/repo.git',
    custom: t('gitRemote.repoUrl'),
  };
  const services: [Service, string][] = [
    ['github', 'GitHub'],
    ['gitee', 'Gitee'],
    ['custom', t('gitRemote.custom')],
  ];
  const add = () => {
    const trimmed = url.trim();
    if (trimmed) onAdd(trimmed);
  };

  return (
    <DialogFrame title={t('gitRemote.title')} onClose={onClose} minWidth={380} testId="git-remote-dialog" unasked={unasked}>
      <div className="git-remote-services">
        {services.map(([id, label]) => (
          <button
            key={id}
            type="button"
            className={`git-remote-service${service === id ? ' chosen' : ''}`}
            onClick={() => setService(id)}
          >
            {label}
          </button>
        ))}
      </div>
      <input
        className="git-remote-input"
        value={url}
        placeholder={placeholders[service]}
        onChange={(event) => setUrl(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') add();
        }}
      />
      <button type="button" className="git-link-btn" onClick={() => setSshOpen((open) => !open)}>
        {sshOpen ? t('gitRemote.hideSsh') : t('gitRemote.showSsh')}
      </button>
      {sshOpen && (
        <div className="git-ssh-section">
          <input
            className="git-remote-input"
            value={email}
            placeholder={t('gitRemote.emailPlaceholder')}
            onChange={(event) => setEmail(event.target.value)}
          />
          <button
            type="button"
            className="git-btn git-btn-primary git-btn-full"
            disabled={!email.trim()}
            onClick={() => onGenerate(email.trim())}
          >
            {t('gitRemote.generateSsh')}
          </button>
          {publicKey !== null && (
            <>
              <div className="git-public-key" data-testid="git-public-key">
                {publicKey}
              </div>
              <button
                type="button"
                className="git-btn git-btn-full"
                onClick={() => void navigator.clipboard?.writeText(publicKey).catch(() => {})}
              >
                {t('gitRemote.copyPublicKey')}
              </button>
            </>
          )}
        </div>
      )}
      <div className="git-remote-actions">
        <button type="button" style={plainButton} onClick={onClose}>
          {t('gitRemote.cancel')}
        </button>
        <button
          type="button"
          style={{ ...accentButton, opacity: url.trim() ? 1 : 0.5 }}
          disabled={!url.trim()}
          onClick={add}
        >
          {t('gitRemote.addRemote')}
        </button>
      </div>
    </DialogFrame>
  );
}
